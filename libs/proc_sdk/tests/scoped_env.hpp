// Sets environment variables for one test and puts the old values back afterwards.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace kwel::proc_sdk::test {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// The environment belongs to the whole process, so code on other threads sees these values too
// while the object lives.
class ScopedEnv {
 public:
  explicit ScopedEnv(const Env& env) {
    for (const auto& [name, value] : env) {
      const char* old = ::getenv(name.c_str());
      // Copied before `set` runs, since changing the variable may invalidate the pointer from
      // `getenv`. Nullopt records that it was unset, so the destructor removes it instead of
      // leaving it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  Env saved_;
};

}  // namespace kwel::proc_sdk::test
