/*
 * Renders Markdown by running a C parser over the whole text, with callbacks that pass its block,
 * span and text events on to one Renderer. The Renderer gathers the output as the events come, and
 * it is taken only when the parse has succeeded.
 */
#include "markdown.hpp"

#include <limits>

#include "markdown_blocks.hpp"
#include "markdown_parser.hpp"

namespace kwel::cli {
namespace {

// The parser hands the renderer back as a `void*`; returning 0 lets it go on, where another value
// would stop the parse.
template <auto member, class... Args>
int forward(void* renderer, Args... args) {
  (static_cast<markdown::Renderer*>(renderer)->*member)(args...);
  return 0;
}

}  // namespace

std::optional<std::string> render_markdown(std::string_view text, const TerminalStyle& style) {
  using markdown::Renderer;
  const MarkdownParse parse = markdown_parser();
  // The parser counts bytes in MD_SIZE, so a longer text is refused here rather than cut short by
  // the cast below.
  if (parse == nullptr || text.size() > std::numeric_limits<MD_SIZE>::max()) return std::nullopt;
  Renderer renderer(style, text);
  const MD_PARSER parser{
      .abi_version = 0,
      // CommonMark with tables, strikethrough and task lists. HTML means nothing on a
      // terminal, so it stays text as written.
      .flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML,
      .enter_block = [](MD_BLOCKTYPE type, void* detail,
                        void* self) { return forward<&Renderer::enter_block>(self, type, detail); },
      .leave_block = [](MD_BLOCKTYPE type, void*,
                        void* self) { return forward<&Renderer::leave_block>(self, type); },
      .enter_span = [](MD_SPANTYPE type, void* detail,
                       void* self) { return forward<&Renderer::enter_span>(self, type, detail); },
      .leave_span = [](MD_SPANTYPE type, void*,
                       void* self) { return forward<&Renderer::leave_span>(self, type); },
      .text =
          [](MD_TEXTTYPE type, const MD_CHAR* bytes, MD_SIZE size, void* self) {
            return forward<&Renderer::text>(self, type, std::string_view(bytes, size));
          },
      .debug_log = nullptr,
      .syntax = nullptr,
  };
  // A parse that fails part way gives nothing, not the part rendered so far.
  if (parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &renderer) != 0) {
    return std::nullopt;
  }
  return renderer.take();
}

}  // namespace kwel::cli
