#define _GNU_SOURCE
#include "wire.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

/* What the reactor registers a connection for, as Asio's does. */
#define REACTOR_EVENTS (EPOLLIN | EPOLLPRI | EPOLLERR | EPOLLHUP | EPOLLET)

static int socket_address(struct sockaddr_un* addr, const char* path) {
  size_t n = strlen(path);
  if (n >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path, path, n + 1);
  return 0;
}

static int connect_to(const char* path) {
  struct sockaddr_un addr;
  if (socket_address(&addr, path) != 0) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Moves past the SENT bytes of the COUNT buffers at IOV. */
static void skip_sent(struct iovec** iov, int* count, size_t sent) {
  while (*count > 0 && sent >= (*iov)->iov_len) {
    sent -= (*iov)->iov_len;
    ++*iov;
    --*count;
  }
  if (*count > 0) {
    (*iov)->iov_base = (char*)(*iov)->iov_base + sent;
    (*iov)->iov_len -= sent;
  }
}

/* sendmsg rather than writev: a peer that has gone must not raise SIGPIPE in a benchmark. */
static int send_all(int fd, struct iovec* iov, int count) {
  while (count > 0) {
    struct msghdr msg = {.msg_iov = iov, .msg_iovlen = (size_t)count};
    ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    skip_sent(&iov, &count, (size_t)sent);
  }
  return 0;
}

int wire_listen(const char* path) {
  struct sockaddr_un addr;
  if (socket_address(&addr, path) != 0) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(path);
  if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 128) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int wire_probe(const char* path) {
  int fd = connect_to(path);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

/* The content-length of a message head that ends at end, or -1 when it has none. */
static long content_length(const char* head, const char* end) {
  for (const char* p = head; p < end; ++p) {
    if (*p == '\n' && strncasecmp(p + 1, "content-length:", 15) == 0) {
      return strtol(p + 16, NULL, 10);
    }
  }
  return -1;
}

/* A 200 reply's body moved to the start of reply; its length, or -1 for any other reply. */
static long reply_body(char* reply, size_t size) {
  char* end = memmem(reply, size, "\r\n\r\n", 4);
  if (end == NULL || size < 12 || memcmp(reply + 9, "200", 3) != 0) return -1;
  size_t start = (size_t)(end + 4 - reply);
  memmove(reply, reply + start, size - start);
  return (long)(size - start);
}

/* ---- server ---------------------------------------------------------------------------- */

struct buffer {
  char* data;
  size_t size;
  size_t cap;
};

/* Reads one request into buf: the head, then as many body bytes as content-length says.
 * Gives the offset of the body, or -1 when the peer closed early or sent no length. */
static long read_request(int fd, struct buffer* buf, size_t* body_len) {
  buf->size = 0;
  long head_end = -1;
  size_t want = 0;
  for (;;) {
    if (head_end >= 0 && buf->size >= want) return head_end;
    if (buf->size == buf->cap) {
      size_t cap = buf->cap * 2;
      char* grown = realloc(buf->data, cap);
      if (grown == NULL) return -1;
      buf->data = grown;
      buf->cap = cap;
    }
    ssize_t got = read(fd, buf->data + buf->size, buf->cap - buf->size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    buf->size += (size_t)got;
    if (head_end >= 0) continue;
    char* end = memmem(buf->data, buf->size, "\r\n\r\n", 4);
    if (end == NULL) continue;
    head_end = end + 4 - buf->data;
    long length = content_length(buf->data, end);
    if (length < 0) return -1;
    *body_len = (size_t)length;
    want = (size_t)head_end + *body_len;
  }
}

/* The value after the last "key": of the body; the envelope writes its id last. */
static int last_number(const char* body, size_t len, const char* key, char* out, size_t cap) {
  size_t key_len = strlen(key);
  for (size_t i = len; i-- > key_len;) {
    if (memcmp(body + i - key_len, key, key_len) != 0) continue;
    size_t n = 0;
    while (i + n < len && n + 1 < cap && body[i + n] >= '0' && body[i + n] <= '9') {
      out[n] = body[i + n];
      ++n;
    }
    out[n] = '\0';
    return n > 0 ? 0 : -1;
  }
  return -1;
}

static const char* result_for(const char* body, size_t len) {
  static const struct {
    const char* method;
    const char* result;
  } canned[] = {
      {"\"method\":\"health\"", "\"result\":{\"status\":\"ok\"}"},
      {"\"method\":\"mcp.health\"",
       "\"result\":{\"server_count\":2,\"status\":\"ok\",\"tool_count\":5}"},
      {"\"method\":\"metrics.get\"",
       "\"result\":{\"errors_total\":1,\"requests_total\":42,\"unique_ips\":3}"},
      {"\"method\":\"ai.chat\"",
       "\"result\":{\"content\":\"Hello.\",\"model\":\"m\",\"provider\":\"p\"}"},
  };
  for (size_t i = 0; i < sizeof canned / sizeof canned[0]; ++i) {
    if (memmem(body, len, canned[i].method, strlen(canned[i].method)) != NULL) {
      return canned[i].result;
    }
  }
  return "\"error\":{\"code\":-32601,\"message\":\"Method not found\"}";
}

/* Replies given whole by wire_reply_with, looked up before the canned results. */
static struct {
  const char* method;
  const char* body;
  size_t body_len;
} given[8];
static size_t given_count;

int wire_reply_with(const char* method, const char* body, size_t body_len) {
  if (given_count == sizeof given / sizeof given[0]) return -1;
  given[given_count].method = method;
  given[given_count].body = body;
  given[given_count].body_len = body_len;
  ++given_count;
  return 0;
}

/* The reply given for the request's method, or -1. */
static long given_for(const char* body, size_t len) {
  char quoted[96];
  for (size_t i = 0; i < given_count; ++i) {
    int n = snprintf(quoted, sizeof quoted, "\"method\":\"%s\"", given[i].method);
    if (n > 0 && (size_t)n < sizeof quoted && memmem(body, len, quoted, (size_t)n) != NULL) {
      return (long)i;
    }
  }
  return -1;
}

static void send_reply(int fd, const char* reply, size_t reply_len) {
  char head[160];
  int head_len = snprintf(head, sizeof head,
                          "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n"
                          "content-length: %zu\r\nconnection: close\r\n\r\n",
                          reply_len);
  struct iovec iov[2] = {{head, (size_t)head_len}, {(void*)reply, reply_len}};
  send_all(fd, iov, 2);
}

static void answer(int fd, struct buffer* buf) {
  size_t body_len = 0;
  long at = read_request(fd, buf, &body_len);
  if (at < 0) return;
  const char* body = buf->data + at;
  long whole = given_for(body, body_len);
  if (whole >= 0) {
    send_reply(fd, given[whole].body, given[whole].body_len);
    return;
  }
  char id[24];
  if (last_number(body, body_len, "\"id\":", id, sizeof id) != 0) strcpy(id, "null");
  char reply[512];
  int reply_len = snprintf(reply, sizeof reply, "{\"jsonrpc\":\"2.0\",%s,\"id\":%s}",
                           result_for(body, body_len), id);
  send_reply(fd, reply, (size_t)reply_len);
}

void wire_serve(int listen_fd) {
  struct buffer buf = {malloc(65536), 0, 65536};
  if (buf.data == NULL) return;
  for (;;) {
    int fd = accept4(listen_fd, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    answer(fd, &buf);
    close(fd);
  }
  free(buf.data);
}

/* ---- client ---------------------------------------------------------------------------- */

/* The request as our transport sends it: IOV gets the head, written into HEAD, and the body. */
static void request(char* head, size_t head_cap, const char* body, size_t body_len,
                    struct iovec iov[2]) {
  int head_len = snprintf(head, head_cap,
                          "POST /rpc HTTP/1.1\r\ncontent-type: application/json\r\n"
                          "host: localhost\r\ncontent-length: %zu\r\n\r\n",
                          body_len);
  iov[0] = (struct iovec){head, (size_t)head_len};
  iov[1] = (struct iovec){(void*)body, body_len};
}

long wire_call(const char* path, const char* body, size_t body_len, char* reply, size_t cap) {
  int fd = connect_to(path);
  if (fd < 0) return -1;
  char head[128];
  struct iovec iov[2];
  request(head, sizeof head, body, body_len, iov);
  if (send_all(fd, iov, 2) != 0) {
    close(fd);
    return -1;
  }
  /* The server closes after its answer, so the reply ends where the stream does. */
  size_t size = 0;
  for (;;) {
    if (size == cap) {
      close(fd);
      return -1;
    }
    ssize_t got = read(fd, reply + size, cap - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return -1;
    }
    if (got == 0) break;
    size += (size_t)got;
  }
  close(fd);
  return reply_body(reply, size);
}

/* ---- reactor-style client -------------------------------------------------------------- */

/* Waits until epoll reports fd, the one descriptor registered. */
static int wait_ready(int epoll_fd) {
  struct epoll_event event;
  for (;;) {
    int n = epoll_wait(epoll_fd, &event, 1, -1);
    if (n > 0) return 0;
    if (n < 0 && errno != EINTR) return -1;
  }
}

/* Re-arms fd's registration, adding EPOLLOUT when a write waits. */
static int rearm(int epoll_fd, int fd, int for_write) {
  struct epoll_event event = {.events = REACTOR_EVENTS | (for_write ? EPOLLOUT : 0), .data.fd = fd};
  return epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &event);
}

static int reactor_send(int epoll_fd, int fd, struct iovec* iov, int count) {
  while (count > 0) {
    struct msghdr msg = {.msg_iov = iov, .msg_iovlen = (size_t)count};
    ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN || rearm(epoll_fd, fd, 1) != 0 || wait_ready(epoll_fd) != 0) return -1;
      continue;
    }
    skip_sent(&iov, &count, (size_t)sent);
  }
  return 0;
}

/* Reads the reply as it comes: the head, then as many body bytes as its content-length says
 * (or up to the end of the stream when it gives none), waiting for epoll whenever nothing is
 * there to read. */
static long reactor_receive(int epoll_fd, int fd, char* reply, size_t cap) {
  size_t size = 0;
  long want = -1;
  if (rearm(epoll_fd, fd, 0) != 0 || wait_ready(epoll_fd) != 0) return -1;
  for (;;) {
    if (size == cap) return -1;
    ssize_t got = recv(fd, reply + size, cap - size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN || rearm(epoll_fd, fd, 0) != 0 || wait_ready(epoll_fd) != 0) return -1;
      continue;
    }
    if (got == 0) return (long)size;
    size += (size_t)got;
    if (want < 0) {
      char* end = memmem(reply, size, "\r\n\r\n", 4);
      long length = end == NULL ? -1 : content_length(reply, end);
      if (length >= 0) want = (end + 4 - reply) + length;
    }
    if (want >= 0 && size >= (size_t)want) return (long)size;
  }
}

/* A socket for PATH as our transport makes one: registered with epoll, then non-blocking. */
static int reactor_socket(int epoll_fd, const char* path, struct sockaddr_un* addr) {
  if (socket_address(addr, path) != 0) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct epoll_event event = {.events = REACTOR_EVENTS, .data.fd = fd};
  int on = 1;
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0 || ioctl(fd, FIONBIO, &on) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

long wire_call_reactor(int epoll_fd, const char* path, const char* body, size_t body_len,
                       char* reply, size_t cap) {
  struct sockaddr_un addr;
  int fd = reactor_socket(epoll_fd, path, &addr);
  if (fd < 0) return -1;
  long size = -1;
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
    if (errno != EAGAIN && errno != EINPROGRESS) goto done;
    if (rearm(epoll_fd, fd, 1) != 0 || wait_ready(epoll_fd) != 0) goto done;
  }
  char head[128];
  struct iovec iov[2];
  request(head, sizeof head, body, body_len, iov);
  if (reactor_send(epoll_fd, fd, iov, 2) == 0) size = reactor_receive(epoll_fd, fd, reply, cap);
done:
  shutdown(fd, SHUT_RDWR);
  close(fd);
  return size < 0 ? -1 : reply_body(reply, (size_t)size);
}

int wire_probe_reactor(int epoll_fd, const char* path) {
  struct sockaddr_un addr;
  int fd = reactor_socket(epoll_fd, path, &addr);
  if (fd < 0) return -1;
  int rc = connect(fd, (struct sockaddr*)&addr, sizeof addr) == 0 ? 0 : -1;
  shutdown(fd, SHUT_RDWR);
  close(fd);
  return rc;
}
