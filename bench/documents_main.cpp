// Saves the benchmark documents, so Python's json module can be timed on the same texts.
#include <fstream>
#include <iostream>
#include <string>

#include "documents.hpp"
#include "kwel/openrpc/envelope.hpp"

namespace {

// A file that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false. Binary mode keeps the bytes unchanged on every platform.
bool save(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  // These sizes match the arguments of the chat request benchmark, so the timings compare like
  // with like.
  for (std::size_t messages : {10, 1000, 10000}) {
    const auto request =
        kwel::openrpc::write_rpc_request("ai.chat", kwel::bench::chat_history(messages), 2);
    // After one failure the short circuit skips all later saves; files already written stay.
    ok = ok && save(dir + "/chat_request_" + std::to_string(messages) + ".json", *request);
  }
  ok = ok && save(dir + "/models_list_reply_10000.json", kwel::bench::models_list_reply(10000));
  ok = ok && save(dir + "/chat_reply_1048576.json", kwel::bench::chat_reply(1 << 20));
  if (!ok) std::cerr << "cannot write the documents to " << dir << "\n";
  return ok ? 0 : 1;
}
