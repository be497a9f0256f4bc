// Running a built program from a test: with pipes (everything captured) or under a real
// pseudo-terminal (for what only a terminal does, such as Ctrl-C). Also the few operating
// system pieces tests use by hand: a temporary directory, the environment, the count of open
// descriptors.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kwel::testing {

// A fresh directory with a short path under /tmp (socket paths are limited to 107 bytes),
// removed recursively with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const;
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Changes to an environment: a value sets the variable, nullopt unsets it.
using Env = std::map<std::string, std::optional<std::string>>;

// Applies the changes to this process for one scope and puts the old values back afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const Env& changes);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env saved_;
};

// How many descriptors this process has open.
std::size_t open_descriptor_count();

struct RunOptions {
  Env env;                                   // the test's environment with these changes
  std::string stdin_data;                    // written to the child's stdin, which is then closed
  std::string cwd;                           // empty = inherit
  std::chrono::milliseconds timeout{20000};  // killed (SIGKILL) after this; timed_out is set
};

// exit_code is -1 when the program was ended by a signal, which is then in signal.
struct RunResult {
  std::string out, err;
  int exit_code = -1;
  int signal = 0;
  bool timed_out = false;
};

// Runs program (looked up in PATH when it has no slash) with args, which are bytes and may
// be invalid UTF-8. Throws std::system_error when the program cannot be started.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// A program under a real pseudo-terminal (openpty): stdin, stdout and stderr are the pty,
// which is the program's controlling terminal, so "\x03" written to it interrupts it. Its
// window is 24 rows of `columns` columns.
class PtyProgram {
 public:
  PtyProgram(const std::string& program, const std::vector<std::string>& args, const Env& env = {},
             unsigned short columns = 80);
  ~PtyProgram();  // kills the child if still running
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  void write(std::string_view bytes);  // as if typed
  // Until the program reads its terminal key by key (canonical mode off), as a line editor
  // does while it waits for a line. Keys written before that go through the kernel's own
  // line editing instead: Ctrl-R reprints, Ctrl-C is echoed as "^C".
  bool wait_for_key_reading(std::chrono::milliseconds timeout);
  // The terminal's modes when it was made, before the program started, and now: once the
  // program has ended, as it left them.
  termios modes_at_start() const;
  termios modes() const;
  bool wait_for(std::string_view text,
                std::chrono::milliseconds timeout);  // until the output so far contains text
  std::string output() const;                        // everything read so far
  // Exit code, or 128+signal; nullopt on time-out. Once it has a value, output() holds
  // everything the program wrote.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kwel::testing
