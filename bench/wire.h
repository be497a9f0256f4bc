/* The wire floor: the least a JSON-RPC call over HTTP/1.1 on a Unix socket can cost, in
 * plain C with blocking sockets. The reference server and the floor client are built on it,
 * and the benchmarks run both in process beside the C++ transport. */
#ifndef KWEL_BENCH_WIRE_H
#define KWEL_BENCH_WIRE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binds and listens on a Unix socket at path, replacing a stale file. -1 on failure. */
int wire_listen(const char* path);

/* Serves until the listening socket is shut down: one request per connection, answered with
 * a canned result for "health", "mcp.health", "metrics.get" and "ai.chat", and the JSON-RPC
 * error "Method not found" for anything else. Connections are served one after another. */
void wire_serve(int listen_fd);

/* From now on wire_serve answers METHOD with BODY, a whole reply envelope sent as it stands,
 * in place of its canned answer. Neither is copied: both must outlive the serving. At most
 * eight methods; -1 when they are taken. */
int wire_reply_with(const char* method, const char* body, size_t body_len);

/* Connects to path and closes the connection again. 0 on success. */
int wire_probe(const char* path);

/* One POST of body to /rpc on a fresh connection. Stores up to cap bytes of the reply body
 * in reply and gives its length, or -1 when the call failed or the status was not 200. */
long wire_call(const char* path, const char* body, size_t body_len, char* reply, size_t cap);

/* The reactor-style floor: the same wire steps with the system calls the C++ transport
 * makes, on an epoll instance of the caller's. Per call: a socket made non-blocking
 * (ioctl), registered edge-triggered with epoll, connect, sendmsg, the registration re-armed
 * to wait for the reply, epoll_wait, recv until the reply's content-length is in, shutdown
 * and close. Same results as wire_probe and wire_call. */
int wire_probe_reactor(int epoll_fd, const char* path);
long wire_call_reactor(int epoll_fd, const char* path, const char* body, size_t body_len,
                       char* reply, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
