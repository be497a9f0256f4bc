// The optional fields of a chat request, set from the command line by their keys: -o KEY VALUE
// for any of them, -s TEXT for "system". The keys, their order and their types are those of
// the request record itself, so a field the record gains is settable without a change here.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "kwel/rizoduro_sdk/chat_records.hpp"

namespace kwel::cli {

// The keys that -o takes: the request's optional fields, in the record's order. The model
// and the messages are the command's own.
std::vector<std::string_view> request_field_keys();

// -o KEY VALUE: sets the field KEY of `request` to VALUE read as the field's type. An unknown
// key, a value that is not of that type or a field set already is a usage error, worded whole.
std::expected<void, std::string> read_request_field(Words words,
                                                    rizoduro_sdk::AiChatInput& request);

// -s TEXT: sets the request's "system" to TEXT, the same way.
std::expected<void, std::string> read_system(Words words, rizoduro_sdk::AiChatInput& request);

}  // namespace kwel::cli
