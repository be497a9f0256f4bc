// Apart from the rest of the builder: naming a URL is what brings the URL kind, and TLS with
// it, into a program.
#include "kwel/proc_sdk/factory.hpp"

namespace kwel::proc_sdk {

KwelProcFactoryBuilder KwelProcFactoryBuilder::url(std::string url) && {
  target_ = Url{std::move(url), &kwel::openrpc::OpenRpcTransport::http};
  return std::move(*this);
}

}  // namespace kwel::proc_sdk
