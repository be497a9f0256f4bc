#include "markdown_parser.hpp"

#include <dlfcn.h>

namespace kwel::cli {

// Debian ships md4c as a shared library only. Loaded here, when Markdown is first read, it
// costs nothing to the commands that read none: they neither load nor relocate it at start.
MarkdownParse markdown_parser() {
  static const MarkdownParse parse = []() -> MarkdownParse {
    void* library = dlopen("libmd4c.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<MarkdownParse>(dlsym(library, "md_parse"));
  }();
  return parse;
}

}  // namespace kwel::cli
