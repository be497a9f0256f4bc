/* The reference server of the benchmarks: answers the broker's status methods on a Unix
 * socket, as fast as a blocking loop in C allows, until it is killed. */
#include <stdio.h>

#include "wire.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
    return 2;
  }
  int fd = wire_listen(argv[1]);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  wire_serve(fd);
  return 0;
}
