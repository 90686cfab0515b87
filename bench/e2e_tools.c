/* Helpers of the end-to-end benchmark (bench/e2e_bench.sh), compiled by the script:
 *   gen DIR FIRST COUNT       writes netmail FIRST.msg .. as about 2 KB stored messages
 *   read DIR                  floor of a read-only scan: list, then open+read+close each *.msg
 *   move DIR DEST             floor of a Move: read, create DEST/N.msg, write, close, unlink
 *   delete DIR                floor of a Delete: read, then unlink each *.msg
 *   run OUT ERR PROG ARGS...  runs PROG with stdout/stderr to OUT/ERR; prints
 *                             "<wall seconds> <peak RSS KiB> <exit status>"
 * The floors do only the system calls the job cannot avoid; no syncing.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench_run.h"

static void put16(unsigned char *p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)(v >> 8);
}

/* Netmail from 2:5020/1 to 2:5020/2 (Pvt, Local), a kludge block like an editor's and a
 * body of ordinary text lines up to about 2 KB. */
static int gen(const char *dir, long first, long count) {
  static const char *kNames[] = {"Ann Writer", "Bob Poster", "Carl Reader", "Dora Sysop"};
  static const char *kLines[] = {
      "The quick brown fox jumps over the lazy dog, line after line of netmail.",
      "Please forward this to the hub when the next poll is due; thanks.",
      "Regards from the point system; the modem is back on the line again.",
  };
  mkdir(dir, 0777);
  char path[4096];
  unsigned char buf[4096];
  for (long i = 0; i < count; ++i) {
    long n = first + i;
    memset(buf, 0, 190);
    snprintf((char *)buf, 36, "%s", kNames[n % 4]);
    snprintf((char *)buf + 36, 36, "%s", kNames[(n + 1) % 4]);
    snprintf((char *)buf + 72, 72, "Message number %ld about the weekly poll", n);
    snprintf((char *)buf + 144, 20, "05 Mar 20  14:%02ld:%02ld", (n / 60) % 60, n % 60);
    put16(buf + 166, 2);     /* destination node */
    put16(buf + 168, 1);     /* origin node */
    put16(buf + 172, 5020);  /* origin net */
    put16(buf + 174, 5020);  /* destination net */
    put16(buf + 176, 2);     /* destination zone */
    put16(buf + 178, 2);     /* origin zone */
    put16(buf + 186, 0x0101); /* Pvt, Local */
    size_t len = 190;
    len += (size_t)snprintf((char *)buf + len, sizeof buf - len,
                            "\001INTL 2:5020/2 2:5020/1\r\001MSGID: 2:5020/1 %08lx\r"
                            "\001PID: BenchEditor 1.0\r\001CHRS: CP866 2\r",
                            0x10000000L + n);
    int line = 0;
    while (len < 1990) {
      len += (size_t)snprintf((char *)buf + len, sizeof buf - len, "%s\r",
                              kLines[(n + line++) % 3]);
    }
    len += (size_t)snprintf((char *)buf + len, sizeof buf - len,
                            "--- BenchEditor 1.0\r * Origin: A benchmark node (2:5020/1)\r");
    buf[len++] = 0;
    snprintf(path, sizeof path, "%s/%ld.msg", dir, n);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) die("create", path);
    if (write(fd, buf, len) != (ssize_t)len) die("write", path);
    close(fd);
  }
  return 0;
}

static int is_msg(const char *name) {
  size_t n = strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".msg") == 0;
}

enum { kRead, kMove, kDelete };

static int walk(int job, const char *dir, const char *dest) {
  DIR *d = opendir(dir);
  if (!d) die("opendir", dir);
  char path[4096], out[4096];
  static char buf[65536];
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (!is_msg(e->d_name)) continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) die("open", path);
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0) die("read", path);
    close(fd);
    if (job == kMove) {
      snprintf(out, sizeof out, "%s/%s", dest, e->d_name);
      int w = open(out, O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (w < 0) die("create", out);
      if (write(w, buf, (size_t)got) != got) die("write", out);
      close(w);
    }
    if (job != kRead && unlink(path) != 0) die("unlink", path);
  }
  closedir(d);
  return 0;
}

static int run(char **argv) {
  double s;
  struct rusage ru;
  int code;
  timed_run(argv, &s, &ru, &code);
  printf("%.4f %ld %d\n", s, ru.ru_maxrss, code);
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 5 && strcmp(argv[1], "gen") == 0) return gen(argv[2], atol(argv[3]), atol(argv[4]));
  if (argc == 3 && strcmp(argv[1], "read") == 0) return walk(kRead, argv[2], NULL);
  if (argc == 4 && strcmp(argv[1], "move") == 0) {
    mkdir(argv[3], 0777);
    return walk(kMove, argv[2], argv[3]);
  }
  if (argc == 3 && strcmp(argv[1], "delete") == 0) return walk(kDelete, argv[2], NULL);
  if (argc >= 5 && strcmp(argv[1], "run") == 0) return run(argv + 2);
  fprintf(stderr, "usage: see the comment at the top of e2e_tools.c\n");
  return 2;
}
