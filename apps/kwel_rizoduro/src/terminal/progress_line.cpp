#include "progress_line.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "inert_text.hpp"

namespace kwel::cli {
namespace {

// Back to the start of the line, and the line cleared.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Seconds with one decimal: "12.3".
std::string seconds(std::chrono::milliseconds waited) {
  const auto tenths = waited.count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err) : terminal_(is_terminal(err) ? &err : nullptr) {}

proc_sdk::Progress ProgressLine::around(proc_sdk::Progress closing) {
  if (terminal_ == nullptr) return closing;
  return {[this, line = std::move(closing.line)](std::string_view text) {
            erase();
            if (line) line(text);
          },
          [this](const proc_sdk::WaitProgress& progress) { show(progress); }};
}

void ProgressLine::show(const proc_sdk::WaitProgress& progress) {
  if (terminal_ == nullptr) return;
  draw(progress.service + ": " + inert_name(*terminal_, progress.state.value_or("unknown")) + " (" +
       seconds(progress.waited) + "s of " + std::to_string(progress.timeout_secs) + "s)");
}

void ProgressLine::draw(std::string_view text) {
  if (terminal_ == nullptr) return;
  *terminal_ << kClearLine << text << std::flush;
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  *terminal_ << kClearLine << std::flush;
  shown_ = false;
}

namespace detail {

boost::asio::awaitable<void> show_waiting(ProgressLine& line, std::string model) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = std::chrono::steady_clock::now();
  for (std::chrono::seconds waited(1);; ++waited) {
    timer.expires_at(start + waited);
    const auto [cancelled] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (cancelled) co_return;
    line.draw(model + ": waiting for the reply (" + std::to_string(waited.count()) + "s)");
  }
}

}  // namespace detail

}  // namespace kwel::cli
