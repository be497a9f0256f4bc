// Hands the terminal to the user's own editor, for a text written there.
#pragma once

#include <expected>
#include <string>

namespace kwel::cli {

// The most that an edited text may hold.
inline constexpr std::size_t kMostEditedBytes = std::size_t{8} << 20;

// Opens $VISUAL, else $EDITOR, else vi, on a new empty file in $TMPDIR (else /tmp) that only
// the user may read, and gives what was saved there once the editor ends. The file is removed
// whatever happens. The terminal must be in its usual modes, as it is between two lines read.
// Fails with a sentence that says why: the file could not be made or read, it grew beyond
// kMostEditedBytes, or the editor could not run or failed.
std::expected<std::string, std::string> edit_text();

}  // namespace kwel::cli
