// The program's error: the message that reports it, and whether it is a misuse of the command
// line, which ends the run with status 2 and the usage lines. Errors of the transport and of
// the supervisor facade keep their own words as the message.
#pragma once

#include <string>

namespace kwel::openrpc {
class OpenRpcError;
}  // namespace kwel::openrpc
namespace kwel::proc_sdk {
struct FactoryError;
}  // namespace kwel::proc_sdk

namespace kwel::cli {

struct Error {
  std::string message;
  bool usage = false;

  static Error from(const openrpc::OpenRpcError& error);
  static Error from(proc_sdk::FactoryError error);
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace kwel::cli
