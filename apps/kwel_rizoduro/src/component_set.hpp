// The whole broker as one supervisor service: the server, its web UI and the MCP helper
// services, each an action whose program lies beside our own executable.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string_view>

#include "errors.hpp"
#include "kwel/proc_sdk/builders.hpp"
#include "kwel/proc_sdk/factory.hpp"

namespace kwel::cli {

// The provider keys fetched from the secret store, in the order they are fetched.
inline constexpr std::array<const char*, 4> kProviderKeys = {"OPENROUTER_API_KEY", "OPENAI_API_KEY",
                                                             "GROQ_API_KEY", "SAMBANOVA_API_KEY"};

// The variable through which the components read their log filter.
inline constexpr std::string_view kLogFilterVariable = "KWEL_LOG";

// Fetches the provider keys from the supervisor's secret store on the way, each within what
// `budget` leaves; a key it cannot give in time, or at all, is passed on empty. Fails only
// when our own executable cannot be found.
boost::asio::awaitable<std::expected<proc_sdk::ServiceBuildResult, Error>> build_service_definition(
    const proc_sdk::KwelProcFactory& factory, const proc_sdk::Wait& budget);

}  // namespace kwel::cli
