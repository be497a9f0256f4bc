/*
 * Words the errors, statuses, times and sizes that the transports report, and keeps the time limit
 * of one call. The limit is a timer and a small state shared with the timer's handler: the call
 * registers how to cancel its current wait, and the handler marks the state expired and runs that
 * cancellation. The cancelled operation then fails with an ordinary error, so callers ask the
 * limit whether it expired before they word a failure.
 */
#include "http_exchange.hpp"

#include <utility>

namespace kwel::openrpc::detail {

std::string error_text(const error_code& ec) {
  // Only the system category holds errno values; in other categories the number would mean nothing
  // to a reader who looks it up as an errno.
  if (ec.category() == boost::system::system_category()) {
    return ec.message() + " (errno " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

std::string status_text(unsigned code) {
  // The registered reason phrases. Beast's own table also names codes that were never
  // registered (599 and the like), which must show as unknown.
  static constexpr std::pair<unsigned, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // Stays in place when no entry matches: 599 gives "599 <unknown status code>".
  std::string_view reason = "<unknown status code>";
  for (const auto& [known, phrase] : kReasons) {
    if (known == code) reason = phrase;
  }
  return std::to_string(code) + " " + std::string(reason);
}

std::string seconds_text(std::chrono::milliseconds limit) {
  std::string text = std::to_string(limit.count() / 1000);
  if (auto rest = limit.count() % 1000; rest != 0) {
    // Adding 1000 keeps the leading zeros of the milliseconds. For 1050 ms the rest is 50, 1050
    // without its first digit is "050", and dropping the trailing zero gives "1.05s". The rest is
    // not zero here, so the loop stops at a digit before the string is empty.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "s";
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  // A larger unit is used only when it divides the size exactly, so no rounding is hidden: 8192 is
  // "8 KiB", but 1536 stays "1536 bytes". Zero is divisible by everything and is kept out, to read
  // "0 bytes".
  if (bytes != 0 && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / kKiB / kKiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

CallLimit::CallLimit(const asio::any_io_executor& executor, std::chrono::milliseconds limit)
    : limit_(limit) {
  state_ = std::make_shared<State>();
  timer_.emplace(executor, limit);
  // The handler owns a share of the state and does not touch the CallLimit itself, because it can
  // run after the call and its limit are gone.
  timer_->async_wait([state = state_](const error_code& ec) {
    if (ec) return;  // the call ended first
    state->expired = true;
    // The slot is emptied before the callback runs, so a cancellation happens at most once.
    if (state->cancel) std::exchange(state->cancel, nullptr)();
  });
}

CallLimit::~CallLimit() {
  // A limit made by the default constructor has neither state nor timer.
  if (!state_) return;
  // The handler may still be queued: it must find nothing left to cancel.
  state_->cancel = nullptr;
  timer_->cancel();
}

// There is one slot: a new watch replaces the callback of the one before, and the end of a watch
// empties the slot whoever filled it. Watches must therefore be nested or follow one another; an
// older one that ends first would disarm the newer. Once the limit has expired, the callback is
// not kept or called, so the caller has to look at expired().
CallLimit::Watch CallLimit::watch(std::function<void()> cancel) {
  if (!state_ || state_->expired) return Watch(nullptr);
  state_->cancel = std::move(cancel);
  return Watch(state_);
}

std::string CallLimit::why() const {
  return "timed out after " + seconds_text(limit_);
}

}  // namespace kwel::openrpc::detail
