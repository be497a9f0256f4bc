// What the harnesses share: a property check that counts as a finding when it fails.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kwel::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

}  // namespace kwel::fuzz
