#include "errors.hpp"

#include <algorithm>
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
  // The facade's kinds are the program's own too.
  constexpr std::pair<Kind, ErrorKind> kSame[] = {{Kind::unreachable, ErrorKind::unreachable},
                                                  {Kind::untrusted, ErrorKind::untrusted},
                                                  {Kind::call_failed, ErrorKind::call_failed},
                                                  {Kind::timed_out, ErrorKind::timed_out},
                                                  {Kind::failed_state, ErrorKind::failed_state}};
  const auto same = std::ranges::find(kSame, error.kind, &std::pair<Kind, ErrorKind>::first);
  return {same->second, std::move(error.message)};
}

}  // namespace kwel::cli
