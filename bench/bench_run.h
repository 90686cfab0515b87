/* What the benchmark tools share: the failure exit and the timed run of one program.
   Included by e2e_tools.c and route_tools.c, each a single-file program. */
#ifndef SULVEX_BENCH_BENCH_RUN_H_
#define SULVEX_BENCH_BENCH_RUN_H_

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void die(const char *what, const char *name) {
  fprintf(stderr, "%s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Runs argv[2...] with standard output to the file argv[0] and standard error to argv[1];
   gives its wall time in seconds, its resource use and its exit code (128 + signal when a
   signal ended it). */
static void timed_run(char **argv, double *wall, struct rusage *ru, int *code) {
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) die("fork", argv[2]);
  if (pid == 0) {
    int o = open(argv[0], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int e = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  if (wait4(pid, &status, 0, ru) < 0) die("wait", argv[2]);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  *wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif /* SULVEX_BENCH_BENCH_RUN_H_ */
