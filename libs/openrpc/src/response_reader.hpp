// Reads one HTTP response into its status code and its whole body, whatever the framing.
// The framing is the base parser's business; no header field is kept, since nothing above
// the exchange looks at one.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <string>

namespace kwel::openrpc::detail {

class ResponseReader : public boost::beast::http::basic_parser<false> {
 public:
  ResponseReader() { body_limit(boost::none); }

  unsigned status() const { return status_; }
  std::string& body() { return body_; }

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, string_view, int, error_code&) override {
    status_ = static_cast<unsigned>(code);
  }
  void on_field_impl(boost::beast::http::field, string_view, string_view, error_code&) override {}
  void on_header_impl(error_code&) override {}
  // A reply that claims a gigabyte and sends ten bytes costs ten bytes: the announced length
  // is trusted only up to a megabyte in advance.
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    constexpr std::uint64_t kUpFront = 1 << 20;
    if (length) body_.reserve(static_cast<std::size_t>(std::min(*length, kUpFront)));
  }
  std::size_t on_body_impl(string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_finish_impl(error_code&) override {}

  unsigned status_ = 0;
  std::string body_;
};

}  // namespace kwel::openrpc::detail
