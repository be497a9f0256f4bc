// The chat fed the fuzz input as what the user types, against a broker that answers every
// turn. Checks what each turn sends: the conversation so far, user and assistant in turn,
// each typed line trimmed and never empty, and never the words that end the session.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "commands.hpp"
#include "kwel/openrpc/text.hpp"
#include "line_reader.hpp"
#include "loopback.hpp"

namespace {

using namespace kwel::fuzz;
using kwel::openrpc::OpenRpcTransport;
using kwel::rizoduro_sdk::RIZoduroAdminAPIClient;
namespace http = boost::beast::http;
using Json = nlohmann::json;

constexpr std::string_view kReply = "fine";

struct Harness {
  Loopback loopback;
  std::optional<RIZoduroAdminAPIClient> client;
  std::vector<Json> requests;  // the bodies of this input's calls
  bool chat_over = false;
};

asio::awaitable<void> open(Harness* h) {
  auto transport = co_await OpenRpcTransport::unix_socket(h->loopback.socket_path());
  if (transport) h->client.emplace(std::move(*transport));
}

// Answers "health" and every "ai.chat" until the chat is over.
asio::awaitable<void> serve(Harness* h) {
  while (!h->chat_over) {
    boost::system::error_code ec;
    Socket socket = co_await h->loopback.acceptor().async_accept(
        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(socket, buffer, request, asio::use_awaitable);
    Json body = Json::parse(request.body());
    const Json result = body["method"] == "health" ? Json{{"status", "ok"}} : Json{{"content", std::string(kReply)}};
    http::response<http::string_body> response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(false);
    response.body() = Json{{"jsonrpc", "2.0"}, {"result", result}, {"id", body["id"]}}.dump();
    response.prepare_payload();
    h->requests.push_back(std::move(body));
    co_await http::async_write(socket, response, asio::use_awaitable);
  }
}

asio::awaitable<void> chat(Harness* h, std::istream* in, std::ostream* out, std::ostream* err,
                           bool* ended_well) {
  const auto reader = kwel::cli::stream_reader(*in, *out);
  auto chatting = kwel::cli::run_chat(*h->client, "m", *reader, *out, *err);
  auto result = co_await std::move(chatting);
  *ended_well = result.has_value();
  // The daemon is either waiting for the next connection or about to see the flag.
  h->chat_over = true;
  h->loopback.acceptor().cancel();
}

Harness& harness() {
  static Harness h;
  static const bool opened = [] {
    h.loopback.take_probe();
    asio::co_spawn(h.loopback.io(), open(&h), rethrow);
    h.loopback.run();
    return h.client.has_value();
  }();
  require(opened, "the client connects to the loopback broker");
  return h;
}

bool blank_at_either_end(const std::string& text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  return blanks.find(text.front()) != std::string_view::npos ||
         blanks.find(text.back()) != std::string_view::npos;
}

void check_turn(const Json& request, std::size_t turn) {
  require(request["method"] == "ai.chat", "each turn calls ai.chat");
  const Json& params = request["params"];
  require(params.size() == 2 && params["model"] == "m", "a turn sends the model and the messages only");
  const Json& messages = params["messages"];
  require(messages.size() == 2 * turn + 1, "a turn sends the whole conversation");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Json& message = messages[i];
    if (i % 2 == 1) {
      require(message == Json{{"content", std::string(kReply)}, {"role", "assistant"}}, "replies enter the history");
      continue;
    }
    require(message.size() == 2 && message["role"] == "user", "a typed line is a user message");
    const Json& content = message["content"];
    require(content.is_string(), "a typed line is sent as a string");
    const auto& text = content.get_ref<const std::string&>();
    require(!text.empty(), "a blank line is not sent");
    require(!blank_at_either_end(text), "a typed line is trimmed");
    require(text != "quit" && text != "exit", "quit and exit are not sent");
  }
}

// Enough turns to show the history growing, few enough that each input stays quick: the
// history is sent whole with every turn.
std::string first_lines(std::string_view input, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t line = 0; line < count && end < input.size(); ++line) {
    end = std::min(input.find('\n', end), input.size());
    if (end < input.size()) ++end;
  }
  return std::string(input.substr(0, end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  const std::string typed = first_lines({reinterpret_cast<const char*>(data), size}, 32);
  std::istringstream in(typed);
  std::ostringstream out, err;
  bool ended_well = false;
  h.requests.clear();
  h.chat_over = false;
  asio::co_spawn(h.loopback.io(), serve(&h), rethrow);
  asio::co_spawn(h.loopback.io(), chat(&h, &in, &out, &err, &ended_well), rethrow);
  h.loopback.run();

  require(!h.requests.empty() && h.requests.front()["method"] == "health", "the chat asks for health first");
  for (std::size_t turn = 0; turn + 1 < h.requests.size(); ++turn) check_turn(h.requests[turn + 1], turn);
  require(err.str().empty(), "no turn fails against a broker that answers");
  require(ended_well || !kwel::openrpc::is_utf8(typed), "only a line that is not text ends the chat with an error");
  require(!ended_well || out.str().ends_with("Goodbye!\n"), "a session ends with Goodbye!");
  return 0;
}
