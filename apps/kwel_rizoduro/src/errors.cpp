/*
 * Converts lower-layer errors to Error, leaving usage false, so they are reported as failures, not
 * misuse.
 */
#include "errors.hpp"

#include <utility>

#include "kwel/openrpc/error.hpp"
#include "kwel/proc_sdk/factory.hpp"

namespace kwel::cli {

Error Error::from(const openrpc::OpenRpcError& error) {
  return {error.display()};
}

Error Error::from(proc_sdk::FactoryError error) {
  return {std::move(error.message)};
}

}  // namespace kwel::cli
