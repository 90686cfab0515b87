/* Helpers of the routing benchmark (bench/route_bench.sh), compiled by the script:
 *   gen DIR COUNT     writes netmail 1.msg .. COUNT.msg: about 2 KB each, 2% of them 10 to
 *                     50 KB, to 500 nodes and 100 points in zones 1 and 2
 *   floor DIR OUT     floor of a Route: read each *.msg, append it to OUT/<zone>-<net>-<node>
 *                     (its destination's file), unlink it
 *   floor1 DIR OUT    the same with one destination file for all (routing to one hub)
 *   run OUT ERR PROG ARGS...  runs PROG with stdout/stderr to OUT/ERR; prints the wall
 *                     seconds, the processor seconds (user + system) and the exit status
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

static unsigned get16(const unsigned char *p) { return p[0] | (p[1] << 8); }

/* Destination n of 600: 250 nodes in each zone, then 50 points in each zone. */
static void dest(long n, unsigned *zone, unsigned *net, unsigned *node, unsigned *point) {
  long k = n % 600;
  *point = 0;
  if (k >= 500) { /* point 1 of the first 50 nodes of each zone */
    k -= 500;
    *point = 1;
  }
  *zone = (k % 2) ? 1 : 2;
  *net = (*zone == 2) ? 5020 : 100;
  *node = 100 + (unsigned)(k / 2);
}

static int gen(const char *dir, long count) {
  static const char *kLines[] = {
      "The quick brown fox jumps over the lazy dog, line after line of netmail.",
      "Please forward this to the hub when the next poll is due; thanks.",
      "Regards from the point system; the modem is back on the line again.",
  };
  mkdir(dir, 0777);
  char path[4096];
  static unsigned char buf[60000];
  srand(7);
  for (long n = 1; n <= count; ++n) {
    unsigned zone, net, node, point;
    dest(n, &zone, &net, &node, &point);
    size_t size = 2000;
    if (rand() % 50 == 0) size = 10000 + (size_t)(rand() % 40000);
    memset(buf, 0, 190);
    snprintf((char *)buf, 36, "Sender %ld", n % 13);
    snprintf((char *)buf + 36, 36, "Receiver %ld", n % 17);
    snprintf((char *)buf + 72, 72, "Routed message number %ld", n);
    snprintf((char *)buf + 144, 20, "05 Mar 20  14:%02ld:%02ld", (n / 60) % 60, n % 60);
    put16(buf + 166, node);
    put16(buf + 168, 1);
    put16(buf + 172, 5020);
    put16(buf + 174, net);
    put16(buf + 176, zone);
    put16(buf + 178, 2);
    put16(buf + 186, 0x0101); /* Pvt, Local */
    size_t len = 190;
    len += (size_t)snprintf((char *)buf + len, sizeof buf - len,
                            "\001INTL %u:%u/%u 2:5020/1\r\001MSGID: 2:5020/1 %08lx\r"
                            "\001PID: BenchEditor 1.0\r",
                            zone, net, node, 0x20000000L + n);
    if (point) len += (size_t)snprintf((char *)buf + len, sizeof buf - len, "\001TOPT %u\r", point);
    int line = 0;
    while (len < size) {
      len += (size_t)snprintf((char *)buf + len, sizeof buf - len, "%s\r", kLines[(n + line++) % 3]);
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

static int floor_route(const char *dir, const char *out, int one) {
  mkdir(out, 0777);
  DIR *d = opendir(dir);
  if (!d) die("opendir", dir);
  char path[4096], to[4096];
  static char buf[65536];
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (!is_msg(e->d_name)) continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) die("open", path);
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 190) die("read", path);
    close(fd);
    const unsigned char *h = (const unsigned char *)buf;
    if (one) {
      snprintf(to, sizeof to, "%s/hub", out);
    } else {
      snprintf(to, sizeof to, "%s/%u-%u-%u", out, get16(h + 176), get16(h + 174), get16(h + 166));
    }
    int w = open(to, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (w < 0) die("create", to);
    if (write(w, buf, (size_t)got) != got) die("write", to);
    close(w);
    if (unlink(path) != 0) die("unlink", path);
  }
  closedir(d);
  return 0;
}

static int run(char **argv) {
  double wall;
  struct rusage ru;
  int code;
  timed_run(argv, &wall, &ru, &code);
  double cpu = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  printf("%.4f %.4f %d\n", wall, cpu, code);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "gen") == 0) return gen(argv[2], atol(argv[3]));
  if (argc == 4 && strcmp(argv[1], "floor") == 0) return floor_route(argv[2], argv[3], 0);
  if (argc == 4 && strcmp(argv[1], "floor1") == 0) return floor_route(argv[2], argv[3], 1);
  if (argc >= 5 && strcmp(argv[1], "run") == 0) return run(argv + 2);
  fprintf(stderr, "usage: see the comment at the top of route_tools.c\n");
  return 2;
}
