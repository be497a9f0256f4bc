/* Times commands in turn: A, B, A, B, ... (or A, B, C, A, B, C, ...), so that a change in the
 * machine's speed falls on every command alike and the ratio of neighbours stays fair. Each
 * run starts with standard input, output and error on /dev/null. After WARMUP untimed rounds,
 * prints one line per round: the wall time of each command in nanoseconds, in the order given.
 * Fails if a command cannot be started or ends by a signal; an exit status is no failure, as
 * a usage error is timed too.
 * Usage: kwel_in_turn WARMUP ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kMaxCommands = 8 };

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* One run of a command; its wall time in nanoseconds, or -1 if it failed as above. */
static long long run(char** command, const posix_spawn_file_actions_t* quiet) {
  long long start = now_ns();
  pid_t pid;
  if (posix_spawnp(&pid, command[0], quiet, NULL, command, environ) != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return now_ns() - start;
}

static int usage(const char* self) {
  fprintf(stderr, "usage: %s WARMUP ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", self);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) return usage(argv[0]);
  char* end;
  long warmup = strtol(argv[1], &end, 10);
  if (*end != '\0' || warmup < 0) return usage(argv[0]);
  long rounds = strtol(argv[2], &end, 10);
  if (*end != '\0' || rounds < 1) return usage(argv[0]);

  /* The commands in place in argv: each "--" becomes the end of the command before it. */
  char** commands[kMaxCommands];
  int count = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL;
    if (i + 1 == argc || strcmp(argv[i + 1], "--") == 0 || count == kMaxCommands) {
      return usage(argv[0]);
    }
    commands[count++] = argv + i + 1;
  }

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

  for (long round = -warmup; round < rounds; ++round) {
    for (int c = 0; c < count; ++c) {
      long long ns = run(commands[c], &quiet);
      if (ns < 0) {
        fprintf(stderr, "%s: could not be started, or ended by a signal\n", commands[c][0]);
        return 1;
      }
      if (round >= 0) printf(c + 1 < count ? "%lld " : "%lld\n", ns);
    }
  }
  return 0;
}
