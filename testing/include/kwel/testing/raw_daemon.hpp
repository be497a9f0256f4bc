// A daemon played byte by byte on a raw Unix socket, for tests that need what no HTTP
// library would do: a reply cut short, trickled or reset, a peer that hangs up mid-request,
// a daemon that serves one connection at a time.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kwel::testing {

// The address of the Unix socket at `path`.
sockaddr_un unix_address(const std::string& path);
// A socket listening at `path` with room for `backlog` waiting connections; throws when it
// cannot listen.
int listen_unix(const std::string& path, int backlog = 16);

// One connection, from the daemon's side. Once the client has gone, reads give what
// arrived until then and sends stop.
class RawConnection {
 public:
  std::string read_line();     // up to and including the first CRLF
  std::string read_request();  // a head and the body its content-length announces; gives the body
  // Sends the bytes, one at a time with a pause after each when per_byte is set; false once
  // the client has gone.
  bool send(std::string_view bytes, std::chrono::milliseconds per_byte = {});
  // Ends this side's sending, then reads until the client hangs up; false when it has not
  // done so within the limit.
  bool drain(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void reset();  // the connection ends with a reset instead of an orderly close

 private:
  friend class RawDaemon;
  explicit RawConnection(int fd) : fd_(fd) {}
  std::string read_until(std::string_view end);
  int fd_;
};

// "HTTP/1.1 200 OK", the extra header fields (each ended by CRLF), a content-length and body.
std::string ok_response(std::string_view body, std::string_view extra_fields = "");

// Serves one connection at a time on its own thread, each by the script, and closes it when
// the script returns. A socket transport first connects once to see that the socket answers
// and closes that connection unused; the daemon takes that first connection itself, so the
// script sees the calls only, numbered from 0.
class RawDaemon {
 public:
  using Script = std::function<void(RawConnection&, std::size_t call)>;
  RawDaemon(std::string socket_path, Script script);  // listens before returning
  ~RawDaemon();  // ends the connection being served, stops and removes the socket file
  RawDaemon(const RawDaemon&) = delete;
  RawDaemon& operator=(const RawDaemon&) = delete;

 private:
  void serve();

  std::string socket_path_;
  Script script_;
  int listener_;
  std::mutex mutex_;  // guards serving_: the destructor may end it while the script runs
  int serving_ = -1;
  bool stopping_ = false;
  std::jthread thread_;
};

}  // namespace kwel::testing
