// What a command shows of its calls' results, decided here for every command.
//
// With --json: the results as the daemon sent them, one document on one line, objects sorted
// by key and numbers in their shortest form. Each result must still read as the command's
// record, so a reply that the text form cannot read fails the JSON form the same way, with
// the same error. The result is kept as its text, checked once and printed from that text:
// no value is built, so memory follows the reply, whatever its shape.
//
// Otherwise: the text report, whose lines leave as each result comes in. Text from a daemon
// reaches those lines, and the notes about a reply on standard error, only through Report,
// which gives its form that is safe on the terminal.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli.hpp"
#include "errors.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "reply.hpp"
#include "terminal.hpp"

namespace kwel::cli {

using kwel::openrpc::json::RawValue;

// A call's result kept as the text it came in, or the call's error.
using Received = std::expected<RawValue, openrpc::OpenRpcError>;

// Lines that show results on one stream: the text report on standard output, the notes about
// a reply (-u) on standard error.
class Report {
 public:
  explicit Report(const Output& out) : out_(out) {}

  // A daemon's text as it may stand in a line: as a name, or as free text (inert_text.hpp).
  std::string name(std::string_view from_daemon) const {
    return inert_name(out_.screen, from_daemon);
  }
  std::string text(std::string_view from_daemon) const {
    return inert_text(out_.screen, from_daemon);
  }
  void line(std::string_view line) const { write_line(out_, line); }
  // A model's reply, rendered unless `raw` (write_reply).
  void reply(std::string_view reply, bool raw) const { write_reply(out_, "", reply, raw); }
  // Code as the reply holds it, with its own line feed.
  void code(std::string_view code) const {
    out_.stream << inert_text(out_.screen, code) << std::flush;
  }

 private:
  Output out_;
};

class Results {
 public:
  using Shown = std::expected<void, Error>;

  explicit Results(const Context& context)
      : json_(context.globals.json), out_(context.out), report_(context.out) {}

  // The command's one result, which must read as R. The text report is
  // write_text(report, record) with the record read from it; or, for a writer that reads what
  // it shows as it goes (a long listing), write_text(report, result) once the whole result
  // has been checked.
  template <class R, class WriteText>
  Shown show(const Received& received, WriteText write_text) {
    if (!json_) return text<R>(received, write_text);
    auto checked = check<R>(received);
    return checked ? write_json(received->text) : checked;
  }

  // The command's one result, which it has read as R already since it needs the record
  // whatever the form.
  template <class R, class WriteText>
  Shown show(const RawValue& received, const R& record, WriteText write_text) {
    return json_ ? write_json(received.text) : written(write_text, record);
  }

  // One of the results that a command shows together, under `key` in the document that
  // finish() writes. A call that fails, or a result that does not read as R, fails the
  // command.
  template <class R, class WriteText>
  Shown part(std::string_view key, const Received& received, WriteText write_text) {
    if (!json_) return text<R>(received, write_text);
    auto checked = check<R>(received);
    if (checked) add(key, received->text);
    return checked;
  }

  // A result whose failure the report shows instead of failing: it is null in the document,
  // and write_failure(report, error) writes its line.
  template <class R, class WriteText, class WriteFailure>
  void part(std::string_view key, const Received& received, WriteText write_text,
            WriteFailure write_failure) {
    auto shown = part<R>(key, received, write_text);
    if (shown) return;
    if (json_) {
      add(key, "null");
    } else {
      write_failure(report_, shown.error().message);
    }
  }

  // Writes the document of the parts shown, with --json.
  Shown finish() { return json_ ? write_json(document_ + "}") : Shown{}; }

 private:
  // Whether the call succeeded with a result that reads as R.
  template <class R>
  static Shown check(const Received& received) {
    if (!received) return std::unexpected(Error::from(received.error()));
    auto checked = openrpc::check_rpc_result<R>(*received);
    if (!checked) return std::unexpected(Error::from(checked.error()));
    return {};
  }

  template <class R, class WriteText>
  Shown text(const Received& received, WriteText& write_text) {
    if constexpr (std::invocable<WriteText&, const Report&, const R&>) {
      if (!received) return std::unexpected(Error::from(received.error()));
      auto record = openrpc::read_rpc_result<R>(*received);  // reading it is its check
      if (!record) return std::unexpected(Error::from(record.error()));
      return written(write_text, *record);
    } else {
      auto checked = check<R>(received);
      return checked ? written(write_text, *received) : checked;
    }
  }

  template <class WriteText, class View>
  Shown written(WriteText& write_text, const View& view) {
    if constexpr (std::is_void_v<std::invoke_result_t<WriteText&, const Report&, const View&>>) {
      write_text(report_, view);
      return {};
    } else {
      return write_text(report_, view);
    }
  }

  void add(std::string_view key, std::string_view result) {
    document_.append(document_.empty() ? "{\"" : ",\"").append(key).append("\":").append(result);
  }

  // Objects come out with their members sorted by key; numbers in their shortest form.
  Shown write_json(std::string_view document) {
    auto sorted = openrpc::json::sorted_text(document);
    if (!sorted) {
      return std::unexpected(Error::from(openrpc::OpenRpcError::Deserialization{
          "Failed to deserialize result: " + sorted.error()}));
    }
    if (out_.screen.is_terminal) *sorted = inert_json(out_.screen, *sorted);
    write_line(out_, *sorted);
    return {};
  }

  bool json_;
  Output out_;
  Report report_;
  std::string document_;  // the parts shown so far, with --json
};

}  // namespace kwel::cli
