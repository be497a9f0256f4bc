/* The reference server of the benchmarks: answers the broker's status methods on a Unix
 * socket, as fast as a blocking loop in C allows, until it is killed. Each METHOD FILE pair
 * makes it answer METHOD with the reply envelope in FILE instead, for replies of a size
 * that a benchmark chooses. */
#include <stdio.h>
#include <stdlib.h>

#include "wire.h"

/* The whole of FILE in memory; NULL when it cannot be read. */
static char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char* data = NULL;
  long length = -1;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 &&
      fseek(file, 0, SEEK_SET) == 0) {
    data = malloc((size_t)length + 1);
    if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
      free(data);
      data = NULL;
    }
  }
  fclose(file);
  *size = (size_t)length;
  return data;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    fprintf(stderr, "usage: %s SOCKET [METHOD FILE]...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; i += 2) {
    size_t size = 0;
    const char* body = read_file(argv[i + 1], &size);
    if (body == NULL) {
      perror(argv[i + 1]);
      return 1;
    }
    if (wire_reply_with(argv[i], body, size) != 0) {
      fprintf(stderr, "%s: too many replies given\n", argv[0]);
      return 2;
    }
  }
  int fd = wire_listen(argv[1]);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  wire_serve(fd);
  return 0;
}
