/*
 * Draws and clears a single status line, with shown_ recording whether one is on screen and a null
 * terminal_ turning drawing off.
 */
#include "progress_line.hpp"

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
  // Whole tenths, cut and not rounded: 12399 ms gives 123, shown as "12.3".
  const auto tenths = waited.count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err) : terminal_(is_terminal(err) ? &err : nullptr) {}

proc_sdk::Progress ProgressLine::around(proc_sdk::Progress closing) {
  if (terminal_ == nullptr) return closing;
  // Only the closing line writer is kept; the status callback of `closing` is replaced by show().
  return {[this, line = std::move(closing.line)](std::string_view text) {
            erase();
            if (line) line(text);
          },
          [this](const proc_sdk::WaitProgress& progress) { show(progress); }};
}

void ProgressLine::show(const proc_sdk::WaitProgress& progress) {
  if (terminal_ == nullptr) return;
  std::ostream& out = *terminal_;
  out << kClearLine << progress.service << ": "
      << inert_name(out, progress.state.value_or("unknown")) << " (" << seconds(progress.waited)
      << "s of " << progress.timeout_secs << "s)" << std::flush;
  shown_ = true;
}

void ProgressLine::erase() {
  // shown_ is set only after show() has found a terminal, so terminal_ is not null past this
  // check, and a repeated erase writes nothing.
  if (!shown_) return;
  *terminal_ << kClearLine << std::flush;
  shown_ = false;
}

}  // namespace kwel::cli
