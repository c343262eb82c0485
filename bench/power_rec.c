/* Records the file operations a program makes below one folder, for the power-cut
 * soak (bench/power_driver.py, docs/soak.md): every operation that changes a file
 * or a name, with the bytes written, and every sync with the moment it started
 * and the moment it returned. Loaded with LD_PRELOAD; linked into nothing.
 *
 *   KL_REC_ROOT     the folder to watch (required; nothing is recorded without it)
 *   KL_REC_LOG      prefix of the output: PREFIX.ops (one line per event), PREFIX.data
 *                   (the bytes of every write, back to back)
 *   KL_REC_NO_SYNCFS=1   syncfs() fails with ENOSYS without calling the system
 *   KL_REC_OUTSIDE  a file that gets one line per file opened for writing, created,
 *                   renamed or deleted outside the folder
 *
 * Lines of PREFIX.ops ("%XX" escapes bytes of paths below 0x21, above 0x7e and '%'):
 *   SEQ NS O INO CREATED TRUNC PATH     a file below the folder opened for writing
 *   SEQ NS W INO OFFSET LEN DATAOFF     bytes written (write, pwrite, the vector forms)
 *   SEQ NS T INO SIZE                   ftruncate / truncate
 *   SEQ NS A INO MODE OFFSET LEN        fallocate
 *   SEQ NS M INO PATH                   mkdir
 *   SEQ NS R INO FROM TO                rename (INO: what now has the name TO)
 *   SEQ NS L INO FROM TO                link
 *   SEQ NS U PATH                       unlink
 *   SEQ NS D PATH                       rmdir
 *   SEQ NS S ID KIND INO DIR            a sync starts (KIND fsync, fdatasync, syncfs,
 *                                       sync, range; DIR 1 for a folder; INO 0 for
 *                                       sync and a syncfs through a folder elsewhere)
 *   SEQ NS E ID RC                      it returned RC (0 or -errno)
 * SEQ orders the events of one process; an operation is logged once it returned,
 * so a sync covers exactly the operations whose SEQ is below its start.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t once = PTHREAD_ONCE_INIT;
static char root[PATH_MAX];
static size_t root_len;
static int ops_fd = -1, data_fd = -1, outside_fd = -1;
static int no_syncfs;
static uint64_t seq, data_off, sync_id;

/* The real calls, looked up once. */
static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static ssize_t (*real_pwritev)(int, const struct iovec*, int, off_t);
static ssize_t (*real_pwritev2)(int, const struct iovec*, int, off_t, int);
static int (*real_ftruncate)(int, off_t);
static int (*real_truncate)(const char*, off_t);
static int (*real_fallocate)(int, int, off_t, off_t);
static int (*real_posix_fallocate)(int, off_t, off_t);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_remove)(const char*);
static int (*real_mkdir)(const char*, mode_t);
static int (*real_mkdirat)(int, const char*, mode_t);
static int (*real_rmdir)(const char*);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_syncfs)(int);
static void (*real_sync)(void);
static int (*real_sync_file_range)(int, off_t, off_t, unsigned);

#define LOOKUP(name) real_##name = dlsym(RTLD_NEXT, #name)

static void setup(void) {
  LOOKUP(open); LOOKUP(openat); LOOKUP(write); LOOKUP(pwrite); LOOKUP(writev);
  LOOKUP(pwritev); LOOKUP(pwritev2); LOOKUP(ftruncate); LOOKUP(truncate);
  LOOKUP(fallocate); LOOKUP(posix_fallocate); LOOKUP(rename); LOOKUP(renameat);
  LOOKUP(renameat2); LOOKUP(unlink); LOOKUP(unlinkat); LOOKUP(remove); LOOKUP(mkdir);
  LOOKUP(mkdirat); LOOKUP(rmdir); LOOKUP(link); LOOKUP(linkat); LOOKUP(fsync);
  LOOKUP(fdatasync); LOOKUP(syncfs); LOOKUP(sync); LOOKUP(sync_file_range);
  const char* r = getenv("KL_REC_ROOT");
  const char* log = getenv("KL_REC_LOG");
  const char* no = getenv("KL_REC_NO_SYNCFS");
  const char* out = getenv("KL_REC_OUTSIDE");
  no_syncfs = no && *no == '1';
  if (out && *out) outside_fd = real_open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (!r || !*r || !log || !*log) return;
  if (!realpath(r, root)) {
    /* The folder may not exist yet: watch the name as given. */
    snprintf(root, sizeof root, "%s", r);
  }
  root_len = strlen(root);
  while (root_len > 1 && root[root_len - 1] == '/') root[--root_len] = 0;
  char path[PATH_MAX + 8];
  snprintf(path, sizeof path, "%s.ops", log);
  ops_fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  snprintf(path, sizeof path, "%s.data", log);
  data_fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

static void init(void) { pthread_once(&once, setup); }

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void put_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = real_write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

/* Lines are built in a buffer and written whole under the lock; errno is kept. */
typedef struct {
  char text[3 * PATH_MAX * 2 + 256];
  size_t n;
} line_t;

static void add(line_t* l, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int w = vsnprintf(l->text + l->n, sizeof l->text - l->n, fmt, ap);
  va_end(ap);
  if (w > 0) l->n += (size_t)w < sizeof l->text - l->n ? (size_t)w : sizeof l->text - l->n - 1;
}

static void add_path(line_t* l, const char* p) {
  add(l, " ");
  if (!*p) add(l, ".");
  for (const unsigned char* c = (const unsigned char*)p; *c; ++c) {
    if (*c <= 0x20 || *c >= 0x7f || *c == '%') add(l, "%%%02X", *c);
    else if (l->n + 1 < sizeof l->text) l->text[l->n++] = (char)*c;
  }
}

/* Starts a line with the next sequence number; the caller holds the lock. */
static void begin(line_t* l, char op) {
  l->n = 0;
  add(l, "%llu %llu %c", (unsigned long long)seq++, (unsigned long long)now_ns(), op);
}

static void finish(line_t* l) {
  add(l, "\n");
  put_all(ops_fd, l->text, l->n);
}

/* Absolute form of PATH seen from DIRFD, with "." and ".." steps folded. */
static int absolute(int dirfd, const char* path, char* out) {
  char base[PATH_MAX];
  if (path[0] == '/') {
    base[0] = 0;
  } else if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    if (n < 0) return 0;
    base[n] = 0;
  }
  char joined[2 * PATH_MAX + 2];
  snprintf(joined, sizeof joined, "%s/%s", base, path);
  size_t n = 0;
  out[0] = 0;
  for (char* save = NULL, *step = strtok_r(joined, "/", &save); step; step = strtok_r(NULL, "/", &save)) {
    if (!strcmp(step, ".")) continue;
    if (!strcmp(step, "..")) {
      while (n > 0 && out[n - 1] != '/') --n;
      if (n > 0) --n;
      out[n] = 0;
      continue;
    }
    size_t s = strlen(step);
    if (n + s + 2 >= PATH_MAX) return 0;
    out[n++] = '/';
    memcpy(out + n, step, s);
    n += s;
    out[n] = 0;
  }
  if (n == 0) strcpy(out, "/");
  return 1;
}

/* The part of ABS below the watched folder ("" for the folder itself), or NULL. */
static const char* below(const char* abs) {
  if (ops_fd < 0 || strncmp(abs, root, root_len) != 0) return NULL;
  if (abs[root_len] == 0) return abs + root_len;
  if (abs[root_len] != '/') return NULL;
  return abs + root_len + 1;
}

static void note_outside(const char* what, const char* abs) {
  if (outside_fd < 0 || below(abs)) return;
  if (!strncmp(abs, "/dev/", 5) || !strncmp(abs, "/proc/", 6)) return;
  line_t l;
  l.n = 0;
  add(&l, "%s", what);
  add_path(&l, abs);
  add(&l, "\n");
  put_all(outside_fd, l.text, l.n);
}

/* Whether FD is a file or folder below the watched folder; its inode. */
static int tracked(int fd, unsigned long long* ino, int* is_dir) {
  if (ops_fd < 0 || fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return 0;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = 0;
  if (!below(target)) return 0;
  *ino = (unsigned long long)st.st_ino;
  if (is_dir) *is_dir = S_ISDIR(st.st_mode);
  return 1;
}

static unsigned long long ino_of(const char* abs) {
  struct stat st;
  return lstat(abs, &st) == 0 ? (unsigned long long)st.st_ino : 0;
}

/* ---- opens ---------------------------------------------------------------- */

static int after_open(int dirfd, const char* path, int flags, int fd, int existed, const char* abs) {
  if (fd < 0) return fd;
  int writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
  if (!writes) return fd;
  const char* rel = below(abs);
  if (!rel) {
    note_outside("open", abs);
    return fd;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  int saved = errno;
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, 'O');
  add(&l, " %llu %d %d", (unsigned long long)st.st_ino, !existed, (flags & O_TRUNC) != 0);
  add_path(&l, rel);
  finish(&l);
  pthread_mutex_unlock(&lock);
  errno = saved;
  (void)dirfd;
  (void)path;
  return fd;
}

static int do_openat(int dirfd, const char* path, int flags, mode_t mode) {
  init();
  char abs[PATH_MAX];
  int known = absolute(dirfd, path, abs);
  int existed = 1;
  if (known && (flags & O_CREAT)) {
    struct stat st;
    existed = lstat(abs, &st) == 0;
  }
  int fd = real_openat(dirfd, path, flags, mode);
  if (!known) return fd;
  int saved = errno;
  after_open(dirfd, path, flags, fd, existed, abs);
  errno = saved;
  return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

EXPORT int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(AT_FDCWD, path, flags, m);
}
EXPORT int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(AT_FDCWD, path, flags, m);
}
EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(dirfd, path, flags, m);
}
EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(dirfd, path, flags, m);
}
EXPORT int __open_2(const char* path, int flags) { return do_openat(AT_FDCWD, path, flags, 0); }
EXPORT int __open64_2(const char* path, int flags) { return do_openat(AT_FDCWD, path, flags, 0); }
EXPORT int __openat_2(int d, const char* path, int flags) { return do_openat(d, path, flags, 0); }
EXPORT int __openat64_2(int d, const char* path, int flags) { return do_openat(d, path, flags, 0); }
EXPORT int creat(const char* path, mode_t m) { return do_openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, m); }
EXPORT int creat64(const char* path, mode_t m) { return do_openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, m); }

/* ---- writes --------------------------------------------------------------- */

/* Logs N bytes gathered from IOV written to FD at OFFSET (-1: the position the write
 * left, less N). */
static void log_write(int fd, const struct iovec* iov, int cnt, ssize_t n, off_t offset) {
  unsigned long long ino;
  if (n <= 0 || !tracked(fd, &ino, NULL)) return;
  if (offset < 0) offset = lseek(fd, 0, SEEK_CUR) - n;
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, 'W');
  add(&l, " %llu %lld %lld %llu", ino, (long long)offset, (long long)n, (unsigned long long)data_off);
  ssize_t left = n;
  for (int i = 0; i < cnt && left > 0; ++i) {
    size_t part = iov[i].iov_len < (size_t)left ? iov[i].iov_len : (size_t)left;
    put_all(data_fd, iov[i].iov_base, part);
    left -= (ssize_t)part;
  }
  data_off += (uint64_t)n;
  finish(&l);
  pthread_mutex_unlock(&lock);
}

EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  init();
  ssize_t r = real_write(fd, buf, n);
  int saved = errno;
  struct iovec v = {(void*)buf, n};
  log_write(fd, &v, 1, r, -1);
  errno = saved;
  return r;
}
EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  init();
  ssize_t r = real_pwrite(fd, buf, n, off);
  int saved = errno;
  struct iovec v = {(void*)buf, n};
  log_write(fd, &v, 1, r, off);
  errno = saved;
  return r;
}
EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }
EXPORT ssize_t writev(int fd, const struct iovec* iov, int cnt) {
  init();
  ssize_t r = real_writev(fd, iov, cnt);
  int saved = errno;
  log_write(fd, iov, cnt, r, -1);
  errno = saved;
  return r;
}
EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
  init();
  ssize_t r = real_pwritev(fd, iov, cnt, off);
  int saved = errno;
  log_write(fd, iov, cnt, r, off);
  errno = saved;
  return r;
}
EXPORT ssize_t pwritev64(int fd, const struct iovec* iov, int cnt, off_t off) { return pwritev(fd, iov, cnt, off); }
EXPORT ssize_t pwritev2(int fd, const struct iovec* iov, int cnt, off_t off, int flags) {
  init();
  ssize_t r = real_pwritev2(fd, iov, cnt, off, flags);
  int saved = errno;
  log_write(fd, iov, cnt, r, off);
  errno = saved;
  return r;
}
EXPORT ssize_t pwritev64v2(int fd, const struct iovec* iov, int cnt, off_t off, int flags) {
  return pwritev2(fd, iov, cnt, off, flags);
}

static void log_size(int fd, long long size) {
  unsigned long long ino;
  if (!tracked(fd, &ino, NULL)) return;
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, 'T');
  add(&l, " %llu %lld", ino, size);
  finish(&l);
  pthread_mutex_unlock(&lock);
}

EXPORT int ftruncate(int fd, off_t size) {
  init();
  int r = real_ftruncate(fd, size);
  int saved = errno;
  if (r == 0) log_size(fd, size);
  errno = saved;
  return r;
}
EXPORT int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }
EXPORT int truncate(const char* path, off_t size) {
  init();
  int r = real_truncate(path, size);
  int saved = errno;
  if (r == 0) {
    int fd = real_open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      log_size(fd, size);
      close(fd);
    }
  }
  errno = saved;
  return r;
}
EXPORT int truncate64(const char* path, off_t size) { return truncate(path, size); }

static void log_alloc(int fd, int mode, off_t off, off_t len) {
  unsigned long long ino;
  if (!tracked(fd, &ino, NULL)) return;
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, 'A');
  add(&l, " %llu %d %lld %lld", ino, mode, (long long)off, (long long)len);
  finish(&l);
  pthread_mutex_unlock(&lock);
}

EXPORT int fallocate(int fd, int mode, off_t off, off_t len) {
  init();
  int r = real_fallocate(fd, mode, off, len);
  int saved = errno;
  if (r == 0) log_alloc(fd, mode, off, len);
  errno = saved;
  return r;
}
EXPORT int fallocate64(int fd, int mode, off_t off, off_t len) { return fallocate(fd, mode, off, len); }
EXPORT int posix_fallocate(int fd, off_t off, off_t len) {
  init();
  int r = real_posix_fallocate(fd, off, len);
  if (r == 0) log_alloc(fd, 0, off, len);
  return r;
}
EXPORT int posix_fallocate64(int fd, off_t off, off_t len) { return posix_fallocate(fd, off, len); }

/* ---- names ---------------------------------------------------------------- */

static void log_two(char op, const char* from, const char* to) {
  const char* a = below(from);
  const char* b = below(to);
  if (!b) {
    note_outside(op == 'R' ? "rename" : "link", to);
    return;
  }
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, op);
  add(&l, " %llu", ino_of(to));
  /* A name moved in from outside the folder arrives as a new file. */
  add_path(&l, a ? a : "/outside");
  add_path(&l, b);
  finish(&l);
  pthread_mutex_unlock(&lock);
}

static void log_one(char op, const char* abs) {
  const char* rel = below(abs);
  if (!rel) {
    note_outside(op == 'M' ? "mkdir" : "delete", abs);
    return;
  }
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, op);
  if (op == 'M') add(&l, " %llu", ino_of(abs));
  add_path(&l, rel);
  finish(&l);
  pthread_mutex_unlock(&lock);
}

static int do_renameat2(int od, const char* from, int nd, const char* to, unsigned flags, int plain) {
  init();
  char a[PATH_MAX], b[PATH_MAX];
  int known = absolute(od, from, a) && absolute(nd, to, b);
  int r = plain ? real_renameat(od, from, nd, to) : real_renameat2(od, from, nd, to, flags);
  int saved = errno;
  if (r == 0 && known) log_two('R', a, b);
  errno = saved;
  return r;
}
EXPORT int rename(const char* from, const char* to) { return do_renameat2(AT_FDCWD, from, AT_FDCWD, to, 0, 1); }
EXPORT int renameat(int od, const char* from, int nd, const char* to) { return do_renameat2(od, from, nd, to, 0, 1); }
EXPORT int renameat2(int od, const char* from, int nd, const char* to, unsigned flags) {
  return do_renameat2(od, from, nd, to, flags, 0);
}

static int do_linkat(int od, const char* from, int nd, const char* to, int flags) {
  init();
  char a[PATH_MAX], b[PATH_MAX];
  int known = absolute(od, from, a) && absolute(nd, to, b);
  int r = real_linkat(od, from, nd, to, flags);
  int saved = errno;
  if (r == 0 && known) log_two('L', a, b);
  errno = saved;
  return r;
}
EXPORT int link(const char* from, const char* to) { return do_linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }
EXPORT int linkat(int od, const char* from, int nd, const char* to, int flags) {
  return do_linkat(od, from, nd, to, flags);
}

static int do_unlinkat(int dirfd, const char* path, int flags) {
  init();
  char abs[PATH_MAX];
  int known = absolute(dirfd, path, abs);
  int r = real_unlinkat(dirfd, path, flags);
  int saved = errno;
  if (r == 0 && known) log_one((flags & AT_REMOVEDIR) ? 'D' : 'U', abs);
  errno = saved;
  return r;
}
EXPORT int unlink(const char* path) { return do_unlinkat(AT_FDCWD, path, 0); }
EXPORT int unlinkat(int dirfd, const char* path, int flags) { return do_unlinkat(dirfd, path, flags); }
EXPORT int rmdir(const char* path) { return do_unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }
/* remove() reaches the system through the C library's own calls, not through ours. */
EXPORT int remove(const char* path) {
  init();
  struct stat st;
  int dir = lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
  return do_unlinkat(AT_FDCWD, path, dir ? AT_REMOVEDIR : 0);
}

static int do_mkdirat(int dirfd, const char* path, mode_t mode) {
  init();
  char abs[PATH_MAX];
  int known = absolute(dirfd, path, abs);
  int r = real_mkdirat(dirfd, path, mode);
  int saved = errno;
  if (r == 0 && known) log_one('M', abs);
  errno = saved;
  return r;
}
EXPORT int mkdir(const char* path, mode_t mode) { return do_mkdirat(AT_FDCWD, path, mode); }
EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) { return do_mkdirat(dirfd, path, mode); }

/* ---- syncs ---------------------------------------------------------------- */

/* Logs the start of a sync of FD (-1: the whole system); returns its id, 0 when the
 * sync concerns nothing below the folder. */
static uint64_t sync_start(const char* kind, int fd) {
  unsigned long long ino = 0;
  int is_dir = 0;
  if (ops_fd < 0) return 0;
  if (fd >= 0 && !tracked(fd, &ino, &is_dir)) {
    /* syncfs of any folder on the same file system covers ours too. */
    if (strcmp(kind, "syncfs") != 0) return 0;
  }
  line_t l;
  pthread_mutex_lock(&lock);
  uint64_t id = ++sync_id;
  begin(&l, 'S');
  add(&l, " %llu %s %llu %d", (unsigned long long)id, kind, ino, is_dir);
  finish(&l);
  pthread_mutex_unlock(&lock);
  return id;
}

static void sync_end(uint64_t id, int rc) {
  if (!id) return;
  line_t l;
  pthread_mutex_lock(&lock);
  begin(&l, 'E');
  add(&l, " %llu %d", (unsigned long long)id, rc);
  finish(&l);
  pthread_mutex_unlock(&lock);
}

#define SYNC_CALL(kind, fd, call)              \
  do {                                         \
    init();                                    \
    uint64_t id = sync_start(kind, fd);        \
    int r = (call);                            \
    int saved = errno;                         \
    sync_end(id, r == 0 ? 0 : -saved);         \
    errno = saved;                             \
    return r;                                  \
  } while (0)

EXPORT int fsync(int fd) { SYNC_CALL("fsync", fd, real_fsync(fd)); }
EXPORT int fdatasync(int fd) { SYNC_CALL("fdatasync", fd, real_fdatasync(fd)); }
EXPORT int sync_file_range(int fd, off_t off, off_t n, unsigned flags) {
  SYNC_CALL("range", fd, real_sync_file_range(fd, off, n, flags));
}
static int fake_enosys(void) {
  errno = ENOSYS;
  return -1;
}
EXPORT int syncfs(int fd) { SYNC_CALL("syncfs", fd, no_syncfs ? fake_enosys() : real_syncfs(fd)); }
EXPORT void sync(void) {
  init();
  uint64_t id = sync_start("sync", -1);
  real_sync();
  sync_end(id, 0);
}
