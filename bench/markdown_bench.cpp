// A reply of 20 KB of mixed Markdown on a terminal: rendered (the renderer makes it inert as
// it goes), against printed raw (its inert form as it is). Both write to a stream that keeps
// nothing, as a fast terminal would. And a reply nested far deeper than a window can show, whose
// rendering time should grow with its size, not faster.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "inert_text.hpp"
#include "markdown.hpp"

namespace {

using kwel::cli::inert_form;
using kwel::cli::Untrusted;

// One section of what a model writes, repeated to 20 KB.
std::string mixed_reply() {
  const std::string section =
      "## Choosing a provider\n\n"
      "The broker sends **every** request to the *cheapest* provider that can serve it, and "
      "moves on to the next one when a provider fails. Use `kwel_rizoduro ask` for a single "
      "question and the chat for a conversation; see [the guide](https://example.org/guide).\n\n"
      "```python\nfor provider in providers:\n    if provider.healthy():\n        return "
      "provider\n```\n\n"
      "- latency first\n  - then cost\n- [x] retries\n- [ ] caching\n\n"
      "> Providers change their prices often.\n\n"
      "| Provider | Latency | Cost |\n|:---|---:|:---:|\n| OpenRouter | 420 ms | $$ |\n"
      "| Groq | 95 ms | $ |\n| 日本語の名前 | 1 s | — |\n\n---\n\n";
  std::string reply;
  while (reply.size() < 20 * 1024) reply += section;
  return reply;
}

class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return c; }
};

void BM_ReplyOnATerminal(benchmark::State& state) {
  const std::string reply = mixed_reply();
  const bool rendered = state.range(0) != 0;
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (rendered) {
      out << *kwel::cli::render_markdown(reply, {.width = 100, .colour = true});
    } else {
      out << inert_form(reply, Untrusted::text) << '\n';
    }
    out.flush();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ReplyOnATerminal)->ArgName("rendered")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Lists nested `depth` deep on one line, then a paragraph of 2,000 words that continues the
// innermost item and wraps into many lines.
void BM_DeepNesting(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  std::string reply;
  for (std::size_t i = 0; i < depth; ++i) reply += "- ";
  reply += "x\n";
  for (int i = 0; i < 2000; ++i) reply += "word ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(kwel::cli::render_markdown(reply, {.width = 100, .colour = true}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_DeepNesting)->ArgName("depth")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
