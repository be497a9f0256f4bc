// The chat fed the fuzz input as what the user types, against a broker that answers every
// turn. Checks what each turn sends: the conversation so far, user and assistant in turn,
// each typed line trimmed and never empty, and never the words that end the session. Each
// input gets a fresh broker and client, so it replays the same way alone.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "commands.hpp"
#include "kwel/openrpc/text.hpp"
#include "kwel/testing/process.hpp"
#include "kwel/testing/raw_daemon.hpp"
#include "kwel/testing/run_sync.hpp"
#include "line_reader.hpp"

namespace {

namespace asio = boost::asio;
using kwel::fuzz::require;
using kwel::openrpc::OpenRpcTransport;
using kwel::rizoduro_sdk::RIZoduroAdminAPIClient;
using Json = nlohmann::json;

constexpr std::string_view kReply = "fine";

// Answers "health" and every "ai.chat", keeping each request's body.
kwel::testing::RawDaemon::Script answer_every_call(std::vector<Json>* requests) {
  return [requests](kwel::testing::RawConnection& client, std::size_t) {
    Json body = Json::parse(client.read_request());
    const Json result = body["method"] == "health" ? Json{{"status", "ok"}}
                                                   : Json{{"content", std::string(kReply)}};
    const Json response = {{"jsonrpc", "2.0"}, {"result", result}, {"id", body["id"]}};
    requests->push_back(std::move(body));
    client.send(kwel::testing::ok_response(response.dump()));
  };
}

// Whether the chat ended well.
asio::awaitable<bool> chat(std::string socket_path, std::istream* in, std::ostream* out,
                           std::ostream* err) {
  auto transport = co_await OpenRpcTransport::unix_socket(std::move(socket_path));
  require(transport.has_value(), "the client connects to the broker");
  const RIZoduroAdminAPIClient client(std::move(*transport));
  const auto reader = kwel::cli::stream_reader(*in, *out);
  const kwel::cli::ChatSettings settings{.model = "m"};
  auto chatting = kwel::cli::run_chat(client, settings, *reader, {*out, {}}, {*err, {}});
  const auto result = co_await std::move(chatting);
  co_return result.has_value();
}

bool blank_at_either_end(const std::string& text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  return blanks.find(text.front()) != std::string_view::npos ||
         blanks.find(text.back()) != std::string_view::npos;
}

void check_turn(const Json& request, std::size_t turn) {
  require(request["method"] == "ai.chat", "each turn calls ai.chat");
  const Json& params = request["params"];
  require(params.size() == 2 && params["model"] == "m",
          "a turn sends the model and the messages only");
  const Json& messages = params["messages"];
  require(messages.size() == 2 * turn + 1, "a turn sends the whole conversation");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Json& message = messages[i];
    if (i % 2 == 1) {
      require(message == Json{{"content", std::string(kReply)}, {"role", "assistant"}},
              "replies enter the history");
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
  static const kwel::testing::TempDir dir;
  const std::string socket_path = dir.file("broker.sock");
  const std::string typed = first_lines({reinterpret_cast<const char*>(data), size}, 32);
  std::istringstream in(typed);
  std::ostringstream out, err;
  std::vector<Json> requests;  // the broker's thread writes it; read once that has ended
  bool ended_well = false;
  {
    const kwel::testing::RawDaemon broker(socket_path, answer_every_call(&requests));
    ended_well = kwel::testing::run_sync(chat(socket_path, &in, &out, &err));
  }

  require(!requests.empty() && requests.front()["method"] == "health",
          "the chat asks for health first");
  for (std::size_t turn = 0; turn + 1 < requests.size(); ++turn)
    check_turn(requests[turn + 1], turn);
  require(err.str().empty(), "no turn fails against a broker that answers");
  require(ended_well || !kwel::openrpc::is_utf8(typed),
          "only a line that is not text ends the chat with an error");
  require(!ended_well || out.str().ends_with("Goodbye!\n"), "a session ends with Goodbye!");
  return 0;
}
