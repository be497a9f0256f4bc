// Byte strings that must become text: paths, peer replies.
#pragma once

#include <string>
#include <string_view>

namespace kwel::openrpc {

bool is_utf8(std::string_view bytes);
// Each byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kwel::openrpc
