// md4c's Markdown parser, for every module that reads Markdown.
#pragma once

#include <md4c.h>

namespace kwel::cli {

using MarkdownParse = int (*)(const MD_CHAR*, MD_SIZE, const MD_PARSER*, void*);

// md4c's md_parse, or null when the library cannot be loaded. The library is loaded on the
// first call and kept for the rest of the run.
MarkdownParse markdown_parser();

}  // namespace kwel::cli
