// Stands in for the daemons the program talks to, with canned answers on Unix sockets, so
// the program can be tried on a machine without them:
//   kwel_stand_in [--broker SOCKET_PATH] [--supervisor SOCKET_PATH] [--hung SOCKET_PATH]
// It serves until SIGINT or SIGTERM and then removes its sockets.
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "kwel/testing/fake_daemon.hpp"
#include "supervisor.hpp"

namespace {

using kwel::testing::FakeDaemon;
using kwel::testing::Json;
using kwel::testing::RecordedRequest;
using kwel::testing::Reply;

// The broker's canned answers, method by method; "ai.chat" echoes instead (below).
constexpr std::string_view kBrokerResults = R"({
  "health": {"status": "ok"},
  "mcp.health": {"status": "ok", "server_count": 2, "tool_count": 5},
  "metrics.get": {"requests_total": 42, "errors_total": 1, "unique_ips": 3},
  "models.list": {"models": [
    {"id": "openrouter/auto", "display_name": "OpenRouter Auto", "tier": "premium",
     "context_window": 200000, "capabilities": ["chat", "tools"],
     "backends": [{"provider": "openrouter", "model_id": "openrouter/auto", "priority": 1}]},
    {"id": "gpt-4o-mini", "display_name": "GPT-4o mini", "tier": "standard",
     "context_window": 128000, "capabilities": ["chat", "tools", "vision"],
     "backends": [{"provider": "openai", "model_id": "gpt-4o-mini", "input_cost": 0.15,
                   "output_cost": 0.6, "priority": 1}]},
    {"id": "llama-3.1-8b-instant", "tier": "free", "context_window": 131072,
     "capabilities": ["chat"],
     "backends": [{"provider": "groq", "model_id": "llama-3.1-8b-instant", "input_cost": 0.05,
                   "output_cost": 0.08, "priority": 2}]}
  ]},
  "mcp.list_tools": {"count": 5, "tools": [
    {"name": "read_file", "server": "filesystem", "description": "Read a file of the workspace"},
    {"name": "write_file", "server": "filesystem", "description": "Write a file of the workspace"},
    {"name": "list_directory", "server": "filesystem", "description": "List a directory"},
    {"name": "search", "server": "web", "description": "Search the web"},
    {"name": "fetch", "server": "web", "description": "Fetch a web page as text"}
  ]}
})";

// Tokens as the stand-in counts them: words.
std::int64_t words_in(const std::string& text) {
  std::istringstream words(text);
  return std::distance(std::istream_iterator<std::string>(words),
                       std::istream_iterator<std::string>());
}

// "ai.chat": echoes the last thing the user said, with what a reply costs.
std::optional<Reply> chat(const RecordedRequest& request) {
  if (request.method() != "ai.chat") return std::nullopt;
  Json params = request.params();
  if (!params.is_object() || !params.contains("messages") || !params["messages"].is_array())
    return Reply::error(-32602, "Invalid params");
  std::string said;
  std::int64_t prompt_tokens = 0;
  for (const Json& message : params["messages"]) {
    if (!message.is_object()) continue;
    const Json content = message.value("content", Json());
    const std::string text = content.is_string() ? content.get<std::string>() : content.dump();
    prompt_tokens += words_in(text);
    if (message.value("role", Json()) == "user") said = text;
  }
  const std::string reply = "You said: " + said;
  return Reply::result({{"content", reply},
                        {"finish_reason", "stop"},
                        {"model", params.value("model", Json())},
                        {"provider", "stand-in"},
                        {"usage",
                         {{"completion_tokens", words_in(reply)},
                          {"prompt_tokens", prompt_tokens},
                          {"total_tokens", prompt_tokens + words_in(reply)}}}});
}

void broker(FakeDaemon& daemon) {
  const Json results = Json::parse(kBrokerResults);
  for (const auto& [method, result] : results.items()) daemon.reply(method, Reply::result(result));
  daemon.handler(chat);
}

// A daemon that takes every request and never answers, as a hung one does.
void hung(FakeDaemon& daemon) {
  daemon.handler([](const RecordedRequest&) { return Reply::never_answer(); });
}

// A role scripts one daemon; its option names the role's socket.
using Role = void (*)(FakeDaemon&);
const std::map<std::string_view, Role> kRoles = {
    {"--broker", broker},
    {"--supervisor", [](FakeDaemon& daemon) { kwel::testing::supervisor(daemon); }},
    {"--hung", hung}};

int usage() {
  std::cerr << "usage: kwel_stand_in";
  for (const auto& [option, role] : kRoles) std::cerr << " [" << option << " SOCKET_PATH]";
  std::cerr << "\n(at least one)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || args.size() % 2 != 0) return usage();

  // Blocked before any daemon thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::vector<std::unique_ptr<FakeDaemon>> daemons;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    auto role = kRoles.find(args[i]);
    if (role == kRoles.end()) return usage();
    const std::string path(args[i + 1]);
    try {
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent);
      daemons.push_back(FakeDaemon::on_unix(path));
    } catch (const std::exception& e) {
      std::cerr << "kwel_stand_in: cannot serve on " << path << ": " << e.what() << "\n";
      return 1;
    }
    role->second(*daemons.back());
    std::cout << "kwel_stand_in: " << args[i].substr(2) << " on " << path << std::endl;
  }
  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
}
