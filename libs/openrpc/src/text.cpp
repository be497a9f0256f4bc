#include "kwel/openrpc/text.hpp"

#include <iterator>
#include <utf8.h>

namespace kwel::openrpc {

bool is_utf8(std::string_view bytes) { return utf8::is_valid(bytes.begin(), bytes.end()); }

std::string lossy_utf8(std::string_view bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out), 0xFFFD);
  return out;
}

}  // namespace kwel::openrpc
