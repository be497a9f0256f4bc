/* The floor of the whole-process comparison: the wire steps of `kwel_rizoduro health` (a
 * probe connection, then three calls on fresh connections) and nothing else. Prints each
 * reply body on a line of its own. With --reactor it makes them as a reactor-style client
 * does, with the C++ transport's system calls (wire.h); otherwise with blocking sockets. */
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>

#include "wire.h"

int main(int argc, char** argv) {
  const int reactor = argc == 3 && strcmp(argv[1], "--reactor") == 0;
  if (argc != 2 + reactor) {
    fprintf(stderr, "usage: %s [--reactor] SOCKET\n", argv[0]);
    return 2;
  }
  const char* path = argv[1 + reactor];
  const int epoll_fd = reactor ? epoll_create1(EPOLL_CLOEXEC) : -1;
  if (reactor && epoll_fd < 0) {
    perror("epoll_create1");
    return 1;
  }
  if ((reactor ? wire_probe_reactor(epoll_fd, path) : wire_probe(path)) != 0) {
    perror(path);
    return 1;
  }
  static const char* const methods[] = {"health", "mcp.health", "metrics.get"};
  for (int i = 0; i < 3; ++i) {
    char body[128];
    char reply[4096];
    int len = snprintf(body, sizeof body,
                       "{\"jsonrpc\":\"2.0\",\"method\":\"%s\",\"params\":{},\"id\":%d}",
                       methods[i], i + 1);
    long got = reactor ? wire_call_reactor(epoll_fd, path, body, (size_t)len, reply, sizeof reply)
                       : wire_call(path, body, (size_t)len, reply, sizeof reply);
    if (got < 0) {
      fprintf(stderr, "%s failed\n", methods[i]);
      if (i == 0) return 1;
      continue;
    }
    printf("%.*s\n", (int)got, reply);
  }
  return 0;
}
