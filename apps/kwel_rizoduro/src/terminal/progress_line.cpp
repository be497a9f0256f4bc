#include "progress_line.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <string>
#include <string_view>

#include "display_width.hpp"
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

// The columns a line may take: all but the last, so that no terminal wraps it.
std::size_t room(const Screen& screen) {
  return screen.width > 1 ? screen.width - 1 : 0;
}

// Ctrl-C while the line shows: the line goes, and the interrupt ends the process as it would
// have, since SA_RESETHAND has put the default action back before the signal is raised again.
extern "C" void erase_and_end(int signal) {
  (void)!write(STDERR_FILENO, kClearLine.data(), kClearLine.size());
  (void)std::raise(signal);
}

// What Ctrl-C did before the line was drawn; one line shows at a time.
struct sigaction before_line{};

// Takes Ctrl-C over while the line shows, unless the process ignores it (a job started in the
// background), which it then keeps doing.
bool catch_interrupt() {
  if (sigaction(SIGINT, nullptr, &before_line) != 0 || before_line.sa_handler == SIG_IGN) {
    return false;
  }
  struct sigaction action{};
  action.sa_handler = erase_and_end;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

ProgressLine::ProgressLine(const Output& err) : err_(err) {}

void ProgressLine::show(const WaitState& wait) {
  draw(wait.service + ": " + inert_name(err_.screen, wait.state.value_or("unknown")) + " (" +
       seconds(wait.waited) + "s of " + std::to_string(wait.timeout_secs) + "s)");
}

void ProgressLine::draw(std::string_view text) {
  if (!on_terminal()) return;
  if (!shown_) catching_ = catch_interrupt();
  err_.stream << kClearLine << cut_to_width(text, room(err_.screen)) << std::flush;
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  err_.stream << kClearLine << std::flush;
  if (catching_) sigaction(SIGINT, &before_line, nullptr);
  shown_ = false;
  catching_ = false;
}

namespace detail {

boost::asio::awaitable<void> show_waiting(ProgressLine& line, std::string model) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = std::chrono::steady_clock::now();
  // A long model name gives way to the seconds, which say that the wait goes on.
  model = inert_name(line.screen(), model);
  for (std::chrono::seconds waited(1);; ++waited) {
    timer.expires_at(start + waited);
    const auto [cancelled] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (cancelled) co_return;
    const std::string rest = ": waiting for the reply (" + std::to_string(waited.count()) + "s)";
    const std::size_t columns = room(line.screen());
    const auto name = cut_to_width(model, columns > rest.size() ? columns - rest.size() : 0);
    line.draw(std::string(name) + rest);
  }
}

}  // namespace detail

}  // namespace kwel::cli
