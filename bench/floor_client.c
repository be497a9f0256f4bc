/* The floor of the whole-process comparison: the wire steps of `kwel_rizoduro health` (a
 * probe connection, then three calls on fresh connections) and nothing else. Prints each
 * reply body on a line of its own. */
#include <stdio.h>

#include "wire.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];
  if (wire_probe(path) != 0) {
    perror(path);
    return 1;
  }
  static const char *const methods[] = {"health", "mcp.health", "metrics.get"};
  for (int i = 0; i < 3; ++i) {
    char body[128];
    char reply[4096];
    int len = snprintf(body, sizeof body,
                       "{\"jsonrpc\":\"2.0\",\"method\":\"%s\",\"params\":{},\"id\":%d}",
                       methods[i], i + 1);
    long got = wire_call(path, body, (size_t)len, reply, sizeof reply);
    if (got < 0) {
      fprintf(stderr, "%s failed\n", methods[i]);
      if (i == 0) return 1;
      continue;
    }
    printf("%.*s\n", (int)got, reply);
  }
  return 0;
}
