#include "errors.hpp"

#include <utility>

namespace kwel::cli {

namespace {

// The facade's kinds are the program's own too.
ErrorKind program_kind(proc_sdk::FactoryError::Kind kind) {
  using Kind = proc_sdk::FactoryError::Kind;
  switch (kind) {
    case Kind::unreachable:
      return ErrorKind::unreachable;
    case Kind::untrusted:
      return ErrorKind::untrusted;
    case Kind::call_failed:
      return ErrorKind::call_failed;
    case Kind::timed_out:
      return ErrorKind::timed_out;
    case Kind::failed_state:
      return ErrorKind::failed_state;
  }
  return ErrorKind::call_failed;  // not reached: the switch names every kind
}

}  // namespace

Error Error::from(const openrpc::OpenRpcError& error) {
  return {program_kind(proc_sdk::FactoryError::kind_of(error)), error.display()};
}

Error Error::from(proc_sdk::FactoryError error) {
  return {program_kind(error.kind), std::move(error.message)};
}

}  // namespace kwel::cli
