/* Times how long a command takes to show a prompt on a terminal: it runs the command on a
 * fresh pseudo-terminal, as a person would, until PROMPT appears in what it writes, and then
 * kills it. Prints the median of RUNS runs in seconds.
 * Usage: kwel_first_prompt RUNS PROMPT COMMAND [ARG...] */
#define _GNU_SOURCE
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* One run: the seconds until the prompt showed, or a negative number on failure. */
static double one_run(const char* prompt, char** command) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, NULL, NULL, NULL) != 0) return -1;
  double start = now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    /* The same terminal type on every machine, so the line editor does the same work. */
    setenv("TERM", "xterm", 1);
    execvp(command[0], command);
    _exit(127);
  }
  close(slave);
  char seen[65536];
  size_t size = 0;
  double shown = -1;
  for (;;) {
    struct pollfd p = {.fd = master, .events = POLLIN};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t got = read(master, seen + size, sizeof seen - 1 - size);
    if (got <= 0) break;
    size += (size_t)got;
    seen[size] = '\0';
    if (strstr(seen, prompt) != NULL) {
      shown = now() - start;
      break;
    }
    if (size == sizeof seen - 1) break;
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  close(master);
  if (shown < 0) fprintf(stderr, "no prompt; the command wrote:\n%.*s\n", (int)size, seen);
  return shown;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4 || atoi(argv[1]) <= 0) {
    fprintf(stderr, "usage: %s RUNS PROMPT COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  int runs = atoi(argv[1]);
  double* times = calloc((size_t)runs, sizeof *times);
  if (times == NULL) return 1;
  for (int i = 0; i < runs; ++i) {
    times[i] = one_run(argv[2], argv + 3);
    if (times[i] < 0) return 1;
  }
  qsort(times, (size_t)runs, sizeof *times, by_value);
  printf("%.9f\n", times[runs / 2]);
  free(times);
  return 0;
}
