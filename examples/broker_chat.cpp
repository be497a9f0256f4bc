// Asks the AI broker how it is, then sends it one chat message and prints the reply.
//   broker_chat SOCKET_PATH [MESSAGE]
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <iostream>
#include <kwel/rizoduro_sdk/client.hpp>
#include <string>

namespace asio = boost::asio;
using namespace kwel::rizoduro_sdk;

// Both strings are taken by value: the coroutine first runs inside io.run(), when the temporaries
// main built from argv are already gone. The result becomes the exit status, 1 as soon as one step
// fails.
asio::awaitable<int> chat_once(std::string socket_path, std::string text) {
  auto transport = co_await kwel::openrpc::OpenRpcTransport::unix_socket(socket_path);
  if (!transport) {
    std::cerr << "cannot reach the broker: " << transport.error().display() << "\n";
    co_return 1;
  }
  const RIZoduroAdminAPIClient client(std::move(*transport));

  auto health = co_await client.health();
  if (!health) {
    std::cerr << "health: " << health.error().display() << "\n";
    co_return 1;
  }
  // The status is optional, so a successful reply without one prints "unknown" and the chat still
  // goes ahead.
  std::cout << "server status: " << health->status.value_or("unknown") << "\n";

  AiChatInput request{.model = "auto"};
  request.messages.push_back(Message{.content = text, .role = "user"});
  auto reply = co_await client.ai_chat(request);
  if (!reply) {
    std::cerr << "ai.chat: " << reply.error().display() << "\n";
    co_return 1;
  }
  // A reply without content still counts as success and exits with 0.
  std::cout << "reply: " << reply->content.value_or("[no response]") << "\n";
  co_return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: broker_chat SOCKET_PATH [MESSAGE]\n";
    return 2;
  }
  asio::io_context io;
  // Stays 1 unless the coroutine finishes and hands over its own result.
  int status = 1;
  asio::co_spawn(io, chat_once(argv[1], argc == 3 ? argv[2] : "Hello!"),
                 [&status](std::exception_ptr failure, int result) {
                   // Rethrown here, an exception from the coroutine leaves through io.run()
                   // instead of being dropped.
                   if (failure) std::rethrow_exception(failure);
                   status = result;
                 });
  // Returns once the coroutine and its handler are done, so status is final when read below.
  io.run();
  return status;
}
