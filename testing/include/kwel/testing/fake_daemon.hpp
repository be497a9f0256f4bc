// A scriptable JSON-RPC daemon for tests: a real HTTP/1.1 server on a Unix socket (or on
// loopback TCP, plain or TLS) that records every request it is sent and answers each one
// as the test scripted it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kwel::testing {

using Json = nlohmann::json;

struct RecordedRequest {
  std::string request_line;                                  // e.g. "POST /rpc HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order, names as sent
  std::string body;                                          // raw body bytes
  std::chrono::steady_clock::time_point received;            // when the whole request had arrived
  std::string method() const;  // "method" member of the JSON body, "" when absent/unparsable
  Json params() const;         // "params" member of the JSON body, null when absent
  Json id() const;             // "id" member, null when absent
};

// What the daemon does with one request. Every reply ends with the daemon closing the
// connection (no keep-alive); the heads it writes carry "Connection: close".
struct Reply {
  static Reply result(
      Json result);  // 200, content-length, {"jsonrpc":"2.0","result":R,"id":<the request's id>}
  static Reply error(std::int64_t code, std::string message,
                     std::optional<Json> data = std::nullopt);  // JSON-RPC error object
  static Reply body(
      std::string body,
      int status = 200);  // any body bytes (need not be UTF-8), content-length framing
  static Reply chunked(std::string body, int status = 200);  // chunked framing
  static Reply until_close(std::string body,
                           int status = 200);  // no length: body ends when the daemon closes
  static Reply raw(std::string bytes);         // these bytes verbatim, then close
  static Reply close_before_answer();          // read the request, close without sending a byte
  static Reply close_mid_body(
      std::string partial,
      std::size_t announced_length);  // head announces more than it sends, then close
  static Reply never_answer();        // keep the connection open and silent until the daemon stops
  Reply delayed(std::chrono::milliseconds wait) &&;  // wait before answering

  // How the daemon reads a reply; tests build replies with the factories above.
  enum class Kind {
    result,  // bytes: the result value as JSON text
    error,   // bytes: the error object as JSON text
    body,
    chunked,
    until_close,
    raw,
    close_before_answer,
    close_mid_body,
    never_answer,
  };
  Kind kind = Kind::body;
  int status = 200;
  std::string bytes;
  std::size_t announced_length = 0;
  std::chrono::milliseconds delay{0};
};

class FakeDaemon {
 public:
  // Each listens before returning and serves on its own thread; many connections at once.
  static std::unique_ptr<FakeDaemon> on_unix(
      std::string socket_path);                 // removes a stale file first
  static std::unique_ptr<FakeDaemon> on_tcp();  // 127.0.0.1, a free port
  static std::unique_ptr<FakeDaemon> on_tls(std::string cert_pem_file, std::string key_pem_file);
  ~FakeDaemon();  // stops, closes every connection, removes the socket file
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  void reply(std::string method, Reply reply);  // every call of method
  void reply_sequence(std::string method,
                      std::vector<Reply> replies);  // one per call, the last one repeats
  // Asked first; nullopt = use the scripted replies. Called for one request at a time, on
  // the daemon's thread, so it may call requests() but must not block on the test.
  void handler(std::function<std::optional<Reply>(const RecordedRequest&)> h);
  // A method with no script gets the JSON-RPC error -32601 "Method not found".
  std::vector<RecordedRequest> requests() const;  // every request so far, in arrival order
  std::vector<std::string> methods() const;       // their methods
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  const std::string& socket_path() const;  // unix only
  std::string url()
      const;    // tcp/tls only: "http://127.0.0.1:PORT/rpc" or "https://localhost:PORT/rpc"
  void stop();  // idempotent; afterwards nothing listens and every connection is closed

  struct Impl;

 private:
  explicit FakeDaemon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kwel::testing
