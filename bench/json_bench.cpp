// Writing and reading the documents of the broker's API: a long chat request, a long model
// list, a long chat reply, replies of everyday sizes by each reader, and one whole chat turn.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "documents.hpp"
#include "kwel/openrpc/envelope.hpp"
#include "kwel/openrpc/json_scan.hpp"
#include "kwel/rizoduro_sdk/status_records.hpp"

namespace {

using kwel::openrpc::parse_rpc_response;
using kwel::openrpc::write_rpc_request;
using kwel::rizoduro_sdk::AiChatOutput;
using kwel::rizoduro_sdk::HealthOutput;
using kwel::rizoduro_sdk::Message;
using kwel::rizoduro_sdk::ModelsListOutput;

void BM_WriteChatRequest(benchmark::State& state) {
  const auto input = kwel::bench::chat_history(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_rpc_request("ai.chat", input, 2);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteChatRequest)
    ->ArgName("messages")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_ReadModelsList(benchmark::State& state) {
  const auto models = static_cast<std::size_t>(state.range(0));
  const std::string text = kwel::bench::models_list_reply(models);
  for (auto _ : state) {
    auto list = parse_rpc_response<ModelsListOutput>(text);
    if (!list || list->models->size() != models) {
      state.SkipWithError("the model list did not read back");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadModelsList)->ArgName("models")->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ReadChatReply(benchmark::State& state) {
  const std::string text = kwel::bench::chat_reply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto reply = parse_rpc_response<AiChatOutput>(text);
    if (!reply || !reply->content) {
      state.SkipWithError("the chat reply did not read back");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadChatReply)->ArgName("bytes")->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Replies of the sizes a run meets: "health", read by every run; a model list of a few
// hundred entries; a chat reply of a few KB. Each is read by the quick reader alone and by
// the exact reader alone (parse_rpc_response tries the one, then the other).
template <class R>
std::optional<R> read_quick(std::string_view text) {
  auto read = kwel::openrpc::detail::scan_rpc_response<R>(text);
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

template <class R>
std::optional<R> read_exact(std::string_view text) {
  auto result = kwel::openrpc::parse_rpc_result(text);
  if (!result) return std::nullopt;
  auto record = kwel::openrpc::json::from_value<R>(std::move(*result));
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class R>
void register_readers(const std::string& name, const std::string& text) {
  const auto add = [&](const std::string& reader, std::optional<R> (*read)(std::string_view)) {
    benchmark::RegisterBenchmark(("BM_ReadReply/" + name + "/" + reader).c_str(),
                                 [text, read](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto record = read(text);
                                     if (!record) {
                                       state.SkipWithError("the reply did not read");
                                       break;
                                     }
                                     benchmark::DoNotOptimize(record);
                                   }
                                 })
        ->Unit(benchmark::kMicrosecond);
  };
  add("quick", read_quick<R>);
  add("exact", read_exact<R>);
}

const bool kReadersRegistered = [] {
  register_readers<HealthOutput>("health", R"({"jsonrpc":"2.0","result":{"status":"ok"},"id":1})");
  for (std::size_t models : {100, 300, 1000}) {
    register_readers<ModelsListOutput>("models:" + std::to_string(models),
                                       kwel::bench::models_list_reply(models));
  }
  for (std::size_t bytes : {1000, 4000, 16000}) {
    register_readers<AiChatOutput>("chat:" + std::to_string(bytes), kwel::bench::chat_reply(bytes));
  }
  return true;
}();

// The program's own work in one turn of a chat with `messages` earlier turns: add the
// user's line to the history, write the request, read the reply, add the answer.
void BM_ChatTurn(benchmark::State& state) {
  const auto messages = static_cast<std::size_t>(state.range(0));
  auto input = kwel::bench::chat_history(messages);
  const std::string line = *kwel::bench::chat_history(1).messages[0].content;
  const std::string reply = kwel::bench::chat_reply(1000);
  for (auto _ : state) {
    input.messages.push_back(Message{.content = line, .role = "user"});
    auto request = write_rpc_request("ai.chat", input, 2);
    auto answer = parse_rpc_response<AiChatOutput>(reply);
    if (!request || !answer) {
      state.SkipWithError("the turn failed");
      break;
    }
    benchmark::DoNotOptimize(request);
    input.messages.push_back(Message{.content = std::move(*answer->content), .role = "assistant"});
    input.messages.resize(messages);  // the next turn starts from the same history
  }
  state.counters["per_message"] = benchmark::Counter(
      static_cast<double>(messages),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChatTurn)
    ->ArgName("messages")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
