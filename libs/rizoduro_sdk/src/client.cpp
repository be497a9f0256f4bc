/*
 * Constructs the client around a transport it takes over by move.
 */
#include "kwel/rizoduro_sdk/client.hpp"

#include <utility>

namespace kwel::rizoduro_sdk {

RIZoduroAdminAPIClient::RIZoduroAdminAPIClient(OpenRpcTransport transport)
    : transport_(std::move(transport)) {}

}  // namespace kwel::rizoduro_sdk
