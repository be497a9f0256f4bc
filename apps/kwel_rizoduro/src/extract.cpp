#include "extract.hpp"

#include <md4c.h>

#include <limits>

#include "markdown_parser.hpp"

namespace kwel::cli {
namespace {

struct Finder {
  bool inside = false;
  bool found = false;
  std::string code;
  bool after_nul = false;  // the last text reported was a NUL
};

Finder& finder(void* self) {
  return *static_cast<Finder*>(self);
}

}  // namespace

std::expected<std::optional<std::string>, Error> first_code_block(std::string_view reply) {
  const MarkdownParse parse = markdown_parser();
  if (parse == nullptr) {
    return std::unexpected(Error{"Cannot look for a code block: libmd4c.so.0 could not be loaded"});
  }
  if (reply.size() > std::numeric_limits<MD_SIZE>::max()) {
    return std::unexpected(Error{"The reply is too long to look for a code block in"});
  }
  Finder found;
  const MD_PARSER parser{
      .abi_version = 0,
      // The renderer's dialect, so that the block taken is the first one the user would see.
      .flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML,
      .enter_block =
          [](MD_BLOCKTYPE type, void* detail, void* self) {
            Finder& f = finder(self);
            if (type == MD_BLOCK_CODE && !f.found) {
              f.inside = static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char != 0;
            }
            return 0;
          },
      // Asks the parse to stop after the first fenced block; md4c may go on all the same, and
      // then what follows is passed over.
      .leave_block =
          [](MD_BLOCKTYPE type, void*, void* self) {
            Finder& f = finder(self);
            if (type == MD_BLOCK_CODE && f.inside) {
              f.inside = false;
              f.found = true;
            }
            return f.found ? 1 : 0;
          },
      .enter_span = [](MD_SPANTYPE, void*, void*) { return 0; },
      .leave_span = [](MD_SPANTYPE, void*, void*) { return 0; },
      .text =
          [](MD_TEXTTYPE type, const MD_CHAR* bytes, MD_SIZE size, void* self) {
            Finder& f = finder(self);
            if (!f.inside) return 0;
            // md4c reports a NUL of the text apart, for renderers to replace. The md4c of
            // Debian 12 then reports it again, at the start of the code that follows.
            if (type == MD_TEXT_NULLCHAR) {
              f.code.push_back('\0');
              f.after_nul = true;
              return 0;
            }
            if (f.after_nul && size > 0 && bytes[0] == '\0') {
              ++bytes;
              --size;
            }
            f.after_nul = false;
            f.code.append(bytes, size);
            return 0;
          },
      .debug_log = nullptr,
      .syntax = nullptr,
  };
  parse(reply.data(), static_cast<MD_SIZE>(reply.size()), &parser, &found);
  if (!found.found) return std::nullopt;
  return std::move(found.code);
}

}  // namespace kwel::cli
