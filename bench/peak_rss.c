/* Runs a command with its output discarded, prints its peak resident memory in KB and exits
 * with the command's status. A small launcher of its own, because a process inherits the
 * peak of whatever it was forked from until it calls exec. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("wait4");
    return 1;
  }
  if (!WIFEXITED(status)) {
    fprintf(stderr, "%s did not exit\n", argv[1]);
    return 1;
  }
  /* A command that fails is measured too: its status is passed on. */
  printf("%ld\n", usage.ru_maxrss);
  return WEXITSTATUS(status);
}
