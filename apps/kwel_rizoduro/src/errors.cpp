#include "errors.hpp"

#include <utility>

namespace kwel::cli {

Error Error::from(const openrpc::OpenRpcError& error) {
  using openrpc::OpenRpcError;
  const ErrorKind kind = error.is<OpenRpcError::Connection>() ? ErrorKind::unreachable
                         : error.is<OpenRpcError::Timeout>()  ? ErrorKind::timed_out
                                                              : ErrorKind::call_failed;
  return {kind, error.display()};
}

Error Error::from(proc_sdk::FactoryError error) {
  using Kind = proc_sdk::FactoryError::Kind;
  ErrorKind kind = ErrorKind::call_failed;
  switch (error.kind) {
    case Kind::unreachable:
      kind = ErrorKind::unreachable;
      break;
    case Kind::untrusted:
      kind = ErrorKind::untrusted;
      break;
    case Kind::call_failed:
      kind = ErrorKind::call_failed;
      break;
    case Kind::timed_out:
      kind = ErrorKind::timed_out;
      break;
    case Kind::failed_state:
      kind = ErrorKind::failed_state;
      break;
  }
  return {kind, std::move(error.message)};
}

}  // namespace kwel::cli
