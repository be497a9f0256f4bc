/*
 * Runs child programs for tests and collects what they write. run_program() spawns one on three
 * pipes and serves them all from a single poll loop, while PtyProgram forks one under a
 * pseudo-terminal and leaves the reading to a thread that fills a buffer shared under a mutex.
 * Both prepare argv and envp beforehand, give the child default signal handling and no descriptors
 * beyond the standard three, and reap it through wait_child(). ScopedEnv edits the process
 * environment that environment() starts from.
 */
#include "kwel/testing/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace kwel::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The default is evaluated at each call, so it picks up errno there. Calls that return their error
// instead, such as posix_spawnp, pass it in.
[[noreturn]] void fail(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// Holds the strings of an argv or envp and the null-terminated pointer array over them.
class CStrings {
 public:
  // The pointers are taken after the strings have reached their final place, because a short
  // string keeps its bytes inside the object and moving it would leave a pointer behind.
  explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// argv[0] is the program as the caller named it.
CStrings arguments(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  return CStrings(std::move(all));
}

// The test's environment with the changes applied.
CStrings environment(const Env& changes) {
  // Inherited entries that the changes mention are dropped and the set ones appended, so no
  // changed name appears twice. With A set to "1" and B to nullopt, A=1 replaces the old A and B
  // is gone.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  return CStrings(std::move(entries));
}

// Rounds up, so 0.3 ms left gives 1 and poll() does not report a time-out early. A deadline in the
// past gives 0, and a far one is capped at 2^30 ms, about 12 days, to fit an int.
int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

// waitpid with a time limit; the status, or nullopt when the child is still running.
std::optional<int> wait_child(pid_t pid, Clock::time_point deadline) {
  // Doubles from 100 µs up to a cap of 10 ms: a quick program is noticed quickly and a slow one
  // costs little.
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    int status = 0;
    // A status can be fetched once only, so callers keep it. Looking before checking the deadline
    // gives even an expired one a single try.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) fail("waitpid");
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

// Setting -1 makes a second close harmless, and poll() skips negative descriptors.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of children started elsewhere in the test. The copies
    // that dup2 makes for our own child do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

// Appends what fd has to out; closes fd at its end.
void read_some(int& fd, std::string& out) {
  // One read per call, so that the poll loop gets back to the other pipes. An interrupted read
  // leaves fd open for the next round.
  std::array<char, 65536> buffer;
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0)
    out.append(buffer.data(), static_cast<std::size_t>(n));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN))
    close_fd(fd);
}

// A write to a pipe whose reader has gone raises SIGPIPE in the writing thread: keep it
// blocked here, and discard one that our writes raised, so it cannot end the test.
class SigpipeBlocked {
 public:
  // The mask belongs to the thread, so the object must be destroyed on the thread that made it. A
  // SIGPIPE already pending beforehand is noted, because it is not ours to discard.
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeBlocked() {
    if (!was_pending_) {
      // A zero time-out takes a pending signal or returns at once. It has to happen before the old
      // mask is restored, which would deliver the signal.
      timespec zero{};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pipe_, previous_;
  bool was_pending_ = false;
};

}  // namespace

// The count includes the descriptor that the iteration itself holds, the same in each call, so it
// is the difference between two counts that tells of a leak.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// --- ScopedEnv --------------------------------------------------------------------------------

namespace {

// An empty string sets the variable to nothing, which is not the same as unsetting it.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const Env& changes) {
  for (const auto& [name, value] : changes) {
    // Copied before the change, since setenv may replace what the pointer refers to. A null means
    // the variable was unset, and the destructor unsets it again.
    const char* old = ::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    set_variable(name, value);
  }
}

// Scopes that change the same variable must end in reverse order, or an outer value is restored
// too soon.
ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) set_variable(name, value);
}

// --- TempDir ----------------------------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the pattern itself becomes the path.
  std::string pattern = "/tmp/kwel.XXXXXX";
  if (!::mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const std::string& TempDir::path() const {
  return path_;
}

// Only joins the names; nothing is created.
std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

// --- run_program ------------------------------------------------------------------------------

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  CStrings argv = arguments(program, args);
  CStrings envp = environment(options.env);
  Pipe in, out, err;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added: the pipe ends are copied onto
  // 0, 1 and 2 before closefrom closes the originals.
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // Nothing else of the test's (daemon sockets above all) may stay open in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Happens before the exec, so a relative program path that has a slash is resolved from cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals survive an exec. Both are reset, so the program behaves the same
  // whatever the test has done to its own.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned =
      ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) fail("cannot start " + program, spawned);
  // The child's ends must be closed here: while this process holds out.write or err.write open,
  // the reads below never reach an end, and with in.read open a write to a departed child would
  // not fail.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);

  RunResult result;
  const auto deadline = Clock::now() + options.timeout;
  std::size_t written = 0;
  // Without input the child sees end of file at once. Otherwise writes must not block: with more
  // data than the pipe holds, this side would wait for the child while the child waits for its
  // output to be read.
  if (options.stdin_data.empty())
    close_fd(in.write);
  else
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  {
    SigpipeBlocked guard;
    // The end of both outputs finishes the loop, even with input left to write.
    while (out.read >= 0 || err.read >= 0) {
      std::array<pollfd, 3> fds{
          {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}}};
      int ready = ::poll(fds.data(), fds.size(), milliseconds_until(deadline));
      // After an interruption revents are still zero from the initialisation, so the round does
      // nothing and poll() runs again with the time that is left.
      if (ready < 0 && errno != EINTR) fail("poll");
      if (ready == 0) {
        result.timed_out = true;
        break;
      }
      // Any event counts, a hang-up included, because it takes a read to find the end and close
      // the descriptor.
      if (fds[0].revents) read_some(out.read, result.out);
      if (fds[1].revents) read_some(err.read, result.err);
      if (fds[2].revents) {
        ssize_t n = ::write(in.write, options.stdin_data.data() + written,
                            options.stdin_data.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == options.stdin_data.size())
          close_fd(in.write);  // all written, or the child stopped reading
      }
    }
    // Still open when the outputs ended first; a child that waits for the end of its input can now
    // finish.
    close_fd(in.write);
  }

  std::optional<int> status;
  // A program may close its outputs and run on, so the same deadline covers its exit too.
  if (!result.timed_out) status = wait_child(pid, deadline);
  if (!status) {
    result.timed_out = true;
    ::kill(pid, SIGKILL);
    // No limit is needed after SIGKILL. The wait also reaps the child, and the output read so far
    // stays in the result.
    status = wait_child(pid, Clock::time_point::max());
  }
  // One of the two applies; the other field keeps its default, -1 or 0.
  if (WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return result;
}

// --- PtyProgram -------------------------------------------------------------------------------

struct PtyProgram::Impl {
  pid_t pid = -1;
  int master = -1;
  termios modes_at_start{};
  Pipe wake;  // written to end the reader
  // Set once the child has been reaped, and kept because a second waitpid for it would fail. The
  // reader thread does not touch it.
  std::optional<int> status;

  // Guards output and ended, which the reader fills and the test's thread reads.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string output;
  bool ended = false;  // the terminal has hung up: every byte the program wrote is in output
  std::thread reader;

  void read_terminal() {
    for (;;) {
      // The poll has no time limit, so the wake pipe is the way to stop it. That pipe is checked
      // first, which ends the thread even while the program keeps writing.
      std::array<pollfd, 2> fds{{{master, POLLIN, 0}, {wake.read, POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (!fds[0].revents) continue;
      std::array<char, 4096> buffer;
      ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // EIO once the program and all its children closed the terminal
      std::lock_guard lock(mutex);
      output.append(buffer.data(), static_cast<std::size_t>(n));
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    // Set on every way out of the loop, so no waiter is left behind.
    ended = true;
    changed.notify_all();
  }
};

PtyProgram::PtyProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env,
                       unsigned short columns)
    : impl_(std::make_unique<Impl>()) {
  // Everything the child needs is made before fork: after it, only exec-safe calls.
  CStrings argv = arguments(program, args);
  CStrings envp = environment(env);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int slave = -1;
  if (::openpty(&impl_->master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  ::tcgetattr(impl_->master, &impl_->modes_at_start);
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  // A failure in the child cannot throw in the test: it exits with 127, which wait_exit() then
  // reports, also when the program does not exist.
  if (pid == 0) {
    // A session leader with the pty as its controlling terminal and standard streams.
    ::close(impl_->master);
    // login_tty starts a new session, which makes the child the leader of its own process group;
    // the destructor's kill of the negative pid depends on that.
    if (::login_tty(slave) != 0) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Handlers would vanish at the exec anyway, but ignored signals would stay ignored. The calls
    // for SIGKILL and SIGSTOP fail without effect.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    ::close_range(3, ~0U, 0);
    ::execvpe(program.c_str(), argv.get(), envp.get());
    ::_exit(127);
  }
  // The parent then gives up its copy of the slave: while that was open, the master would not
  // report the hang-up that sets ended.
  impl_->pid = pid;
  ::close(slave);
  ::fcntl(impl_->master, F_SETFD, FD_CLOEXEC);
  // The thread uses a plain pointer to Impl, so the destructor joins it before impl_ is released.
  impl_->reader = std::thread([impl = impl_.get()] { impl->read_terminal(); });
}

PtyProgram::~PtyProgram() {
  // Once a status is held the child is reaped and its pid may belong to another process, so
  // nothing is killed.
  if (!impl_->status) {
    ::kill(-impl_->pid, SIGKILL);  // its process group: the program and what it started
    ::kill(impl_->pid, SIGKILL);
    wait_child(impl_->pid, Clock::time_point::max());
  }
  // One byte makes the wake pipe readable. The master is closed after the join because the thread
  // still polls and reads it.
  char stop = 0;
  (void)!::write(impl_->wake.write, &stop, 1);
  impl_->reader.join();
  close_fd(impl_->master);
}

void PtyProgram::write(std::string_view bytes) {
  // A write may take only part of the bytes; the rest follows in the next round.
  while (!bytes.empty()) {
    ssize_t n = ::write(impl_->master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program has gone; what it did is in output()
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtyProgram::wait_for_key_reading(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // On Linux the master reports the modes the program set on its side of the terminal.
    termios modes{};
    // Looked at before the deadline is checked, so a zero time-out still gives one answer.
    if (::tcgetattr(impl_->master, &modes) != 0) return false;
    if ((modes.c_lflag & ICANON) == 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

termios PtyProgram::modes_at_start() const {
  return impl_->modes_at_start;
}

termios PtyProgram::modes() const {
  termios modes{};
  ::tcgetattr(impl_->master, &modes);
  return modes;
}

bool PtyProgram::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Searches everything read so far, so text that came before the call counts. A hang-up ends the
  // wait early, since nothing more can arrive, and the search below decides the result.
  impl_->changed.wait_for(
      lock, timeout, [&] { return impl_->ended || impl_->output.find(text) != std::string::npos; });
  return impl_->output.find(text) != std::string::npos;
}

std::string PtyProgram::output() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->output;
}

std::optional<int> PtyProgram::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The status is remembered, so a call after a time-out goes on waiting and a call after success
  // returns the same code.
  if (!impl_->status) impl_->status = wait_child(impl_->pid, deadline);
  if (!impl_->status) return std::nullopt;
  {
    // The last output can still be on its way through the terminal.
    std::unique_lock lock(impl_->mutex);
    // Allows at least a second for the hang-up even when the time-out is nearly used up: with 100
    // ms given and an exit after 90, the output still has time to arrive. It returns sooner once
    // ended is set.
    impl_->changed.wait_until(lock, std::max(deadline, Clock::now() + std::chrono::seconds(1)),
                              [&] { return impl_->ended; });
  }
  int status = *impl_->status;
  // The shell's convention: a program ended by SIGINT, signal 2, gives 130.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace kwel::testing
