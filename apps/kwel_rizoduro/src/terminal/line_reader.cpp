/*
 * Reads input through plain streams, by the line or all at once, and keeps end of input apart from
 * a failed read.
 */
#include "line_reader.hpp"

#include "terminal.hpp"

namespace kwel::cli {
namespace {

class StreamReader final : public LineReader {
 public:
  StreamReader(std::istream& in, std::ostream& out, bool from_terminal)
      : in_(in), out_(out), from_terminal_(from_terminal) {}

  std::expected<std::optional<std::string>, Error> read_line(std::string_view prompt) override {
    out_ << prompt;
    if (auto flushed = flush_output(out_); !flushed) return std::unexpected(flushed.error());
    std::string line;
    // A last line without a line feed still counts: "abc" at the end of input is returned, and the
    // next call gives nullopt.
    if (std::getline(in_, line)) return line;
    if (in_.bad()) return std::unexpected(Error{std::string(read_failed)});
    return std::nullopt;
  }

  std::expected<std::string, Error> read_all() override {
    std::string all;
    char buffer[4096];
    // The last, short read fails but leaves its bytes in the buffer: 5000 bytes come as 4096, then
    // 904.
    while (in_.read(buffer, sizeof buffer) || in_.gcount() > 0) {
      all.append(buffer, static_cast<std::size_t>(in_.gcount()));
    }
    if (in_.bad()) {
      return std::unexpected(Error{std::string(read_failed)});
    }
    return all;
  }

  bool from_terminal() const override { return from_terminal_; }

 private:
  std::istream& in_;
  std::ostream& out_;
  bool from_terminal_;
};

}  // namespace

std::unique_ptr<LineReader> stream_reader(std::istream& in, std::ostream& out, bool from_terminal) {
  return std::make_unique<StreamReader>(in, out, from_terminal);
}

}  // namespace kwel::cli
