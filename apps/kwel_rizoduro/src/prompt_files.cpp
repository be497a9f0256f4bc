#include "prompt_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "user_file.hpp"

namespace kwel::cli {
namespace {

// Three backticks, or one more than the longest run of them in `text`.
std::string fence_for(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

}  // namespace

std::expected<std::string, Error> file_block(const std::string& path) {
  const std::string name = shown_path(path);
  const auto refused = [&name](const std::string& what) {
    return std::unexpected(Error{"File " + name + " " + what});
  };
  // Not blocking on the open lets a FIFO with nobody writing to it read as empty instead of
  // hanging; the reads themselves block, so a pipe (-f <(command)) is read to its end.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return refused("cannot be read: " + system_reason(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refused("cannot be read: " + system_reason(errno));
  }
  auto text = read_limited(fd.get(), kMostPromptFileBytes);
  if (!text) return refused(text.error());
  if (const auto nul = text->find('\0'); nul != std::string::npos) {
    return refused("is not text: it holds a NUL byte (byte " + std::to_string(nul + 1) + ")");
  }
  if (auto problem = utf8_problem(*text); !problem.empty())
    return refused("is not text: it " + problem);

  const std::string fence = fence_for(*text);
  std::string block = name + "\n" + fence + "\n" + *text;
  if (!text->empty() && text->back() != '\n') block += '\n';
  return block + fence;
}

}  // namespace kwel::cli
