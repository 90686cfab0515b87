// The POSIX body of Platform: the one file that includes operating-system headers.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/local_day_cache.h"
#include "core/platform.h"

// Turns calls on paths, open files, held directories, time, processes and signals into POSIX
// system calls. Control starts at PosixOs, whose one platform object opens files and directories
// and hands them out as owning objects, each holding one descriptor until it is closed or
// destroyed. Most operations return 1 or 0, reads a byte count or -1, and the reason for a failure
// goes through an optional err_no pointer that success leaves untouched. A new file can be built
// out of sight: create it through a held directory, write it, publish it under its real name, then
// close it, in that order. Stop handlers interrupt system calls, so the opening, transfer, locking
// and waiting loops repeat on EINTR.
extern char** environ;

namespace {

int LibraryLocalTime(int64_t t, std::tm* out) {
  time_t tt = static_cast<time_t>(t);
  return ::localtime_r(&tt, out) != nullptr ? 1 : 0;
}

// For signals whose only effect should be the failure of the call that raised them.
void NoSignalAction(int /*signal_number*/) {}

// A null err_no means the caller does not want the reason, so callers here pass their pointer on
// without testing it.
void SetErr(int* err_no, int e) {
  if (err_no) *err_no = e;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    // After Close the descriptor is -1 and is skipped here. Dropping the name next removes a file
    // that was never published, so abandoning it leaves no entry behind.
    if (fd_ >= 0) ::close(fd_);
    DropTemporaryName();
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // May return fewer bytes than asked; 0 means end of file. Callers loop until 0 or -1, as each
  // call continues at the offset where the last one stopped.
  long Read(void* buf, size_t n, int* err_no) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      SetErr(err_no, errno);
      return -1;
    }
  }

  // All or nothing as far as the result goes: a short write is continued, so with n = 10 and a
  // first write of 4, the second asks for 6 bytes from p + 4. On failure some bytes may already be
  // in the file. With n = 0 no system call is made and the result is 1.
  int Write(const void* buf, size_t n, int* err_no) override {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        SetErr(err_no, errno);
        return 0;
      }
      // Zero bytes written without an error would loop forever, so it is reported as a full disk.
      if (w == 0) {
        SetErr(err_no, ENOSPC);
        return 0;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return 1;
  }

  int Seek(int64_t offset, Whence whence, int* err_no) override {
    int w = whence == Whence::kSet ? SEEK_SET : whence == Whence::kCur ? SEEK_CUR : SEEK_END;
    if (::lseek(fd_, static_cast<off_t>(offset), w) < 0) {
      SetErr(err_no, errno);
      return 0;
    }
    return 1;
  }

  // Moving by 0 from the current position changes nothing and yields the offset; a failure shows
  // as -1, without a reason.
  int64_t Tell() override { return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR)); }

  // Cuts or extends the file but leaves the file offset where it was, so a later Write may start
  // past the new end.
  int Truncate(uint64_t size, int* err_no) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    return 1;
  }

  int Sync(int* err_no) override {
    if (::fsync(fd_) != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    return 1;
  }

  // A file still under its temporary name loses it here, so Publish has to come first. Calling
  // Close again is harmless and returns 1.
  int Close(int* err_no) override {
    DropTemporaryName();
    if (fd_ < 0) return 1;
    int r = ::close(fd_);
    // Cleared before the result is looked at: even after a failed close the number may be reused
    // by another open, and the destructor must not close that one.
    fd_ = -1;
    if (r != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    return 1;
  }

  // Leaves the file offset alone, so it can be mixed with Read and Seek. It is short at the end:
  // in a 15-byte file, 8 bytes asked at offset 13 give 2, and at offset 15 give 0.
  long ReadAt(void* buf, size_t n, uint64_t offset, int* err_no) override {
    for (;;) {
      ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      SetErr(err_no, errno);
      return -1;
    }
  }

  // Like Write, but the offset has to advance with the pointer after a short write. Writing past
  // the end leaves a hole that reads as NULs. On Linux a file opened for appending ignores the
  // offset and writes at its end.
  int WriteAt(const void* buf, size_t n, uint64_t offset, int* err_no) override {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        SetErr(err_no, errno);
        return 0;
      }
      if (w == 0) {
        SetErr(err_no, ENOSPC);
        return 0;
      }
      p += w;
      n -= static_cast<size_t>(w);
      offset += static_cast<uint64_t>(w);
    }
    return 1;
  }

  int Identity(uint64_t* dev, uint64_t* ino) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    *dev = static_cast<uint64_t>(st.st_dev);
    *ino = static_cast<uint64_t>(st.st_ino);
    return 1;
  }

  int Size(uint64_t* size, int* err_no) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return 1;
  }

  // Exclusive and non-blocking: a conflicting lock fails at once with EAGAIN or EACCES instead of
  // waiting. A write lock needs a descriptor open for writing. A len of 0 reaches to the end of
  // the file, however far it grows.
  int TryLock(uint64_t offset, uint64_t len, int* err_no) override {
    return SetLock(F_WRLCK, offset, len, err_no);
  }
  int Unlock(uint64_t offset, uint64_t len, int* err_no) override {
    return SetLock(F_UNLCK, offset, len, err_no);
  }

  int fd() const { return fd_; }
  // A new file of Directory::CreateUnnamed: unnamed (O_TMPFILE) or under a temporary name in
  // the directory dir_fd (a descriptor of its own, closed with the name's removal).
  void SetUnnamed() { unnamed_ = true; }
  // Tells Publish which way to give the file its name: by its descriptor, or from the temporary
  // name.
  bool unnamed() const { return unnamed_; }
  // Takes ownership of dir_fd, which is closed together with the name's removal or its becoming
  // the real one.
  void SetTemporaryName(int dir_fd, const std::string& name) {
    temp_dir_fd_ = dir_fd;
    temp_name_ = name;
  }
  const std::string& temp_name() const { return temp_name_; }
  // The temporary name became the real one.
  void ForgetTemporaryName() {
    // After a rename there is nothing left to unlink, so just the directory descriptor is
    // released.
    if (temp_dir_fd_ >= 0) ::close(temp_dir_fd_);
    temp_dir_fd_ = -1;
    temp_name_.clear();
  }
  // The file has its real name: the temporary one goes.
  void DropTemporaryName() {
    // A descriptor of -1 marks a file without a temporary name, which makes repeated calls from
    // Publish, Close and the destructor harmless.
    if (temp_dir_fd_ < 0) return;
    ::unlinkat(temp_dir_fd_, temp_name_.c_str(), 0);
    ::close(temp_dir_fd_);
    temp_dir_fd_ = -1;
    temp_name_.clear();
  }

 private:
  // Open-file-description locks where the system has them (they conflict with the classic
  // record locks of other processes and are not dropped when another descriptor closes).
  int SetLock(short type, uint64_t offset, uint64_t len, int* err_no) {
    // Zeroed because open-file-description locks require l_pid to be 0; otherwise fcntl fails with
    // EINVAL.
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
#ifdef F_OFD_SETLK
    const int cmd = F_OFD_SETLK;
#else
    const int cmd = F_SETLK;
#endif
    for (;;) {
      if (::fcntl(fd_, cmd, &fl) == 0) return 1;
      if (errno == EINTR) continue;
      SetErr(err_no, errno);
      return 0;
    }
  }

  int fd_;
  bool unnamed_ = false;
  int temp_dir_fd_ = -1;
  std::string temp_name_;
};

// Result of a call that returns 0 on success and -1 with errno.
int Check(int r, int* err_no) {
  // The system call runs while the argument is evaluated, so errno still holds its reason here.
  if (r == 0) return 1;
  SetErr(err_no, errno);
  return 0;
}

// Reading and read-write need an existing file; the other three create it. kWrite empties the file
// at the moment of opening, before anything is written.
int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return O_RDONLY;
    case OpenMode::kWrite: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kReadWrite: return O_RDWR;
    case OpenMode::kReadAppend: return O_RDWR | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

// With a null file the open is done for its effect alone, such as creating the name, and the
// descriptor is closed again.
int OpenFd(const std::string& path, int flags, std::unique_ptr<File>* file, int* err_no) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of commands started by RunCommand. The mode 0666 is
    // reduced by the process umask.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErr(err_no, errno);
    return 0;
  }
  if (file) {
    *file = std::make_unique<PosixFile>(fd);
  } else {
    ::close(fd);
  }
  return 1;
}

// Uses the type readdir already delivered and asks the file system just for links and unknown
// types. Links are followed, so a link to a file counts as regular, while a dangling one is
// neither file nor directory.
void FillEntry(int dir_fd, const struct dirent* e, DirEntry* entry) {
  entry->name.assign(e->d_name);
  // ForEachEntry passes the same entry for every name, so flags of the previous one must be
  // cleared.
  entry->is_dir = false;
  entry->is_regular = false;
  if (e->d_type == DT_DIR) {
    entry->is_dir = true;
  } else if (e->d_type == DT_REG) {
    entry->is_regular = true;
  } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
    struct stat s;
    if (::fstatat(dir_fd, e->d_name, &s, 0) == 0) {
      entry->is_dir = S_ISDIR(s.st_mode);
      entry->is_regular = S_ISREG(s.st_mode);
    }
  }
}

// Renames from to `to` without ever replacing `to` (EEXIST). Where the system has no such
// rename, a hard link and the removal of the old name do it.
int RenameNoReplace(int dir_fd, const char* from, const char* to, int* err_no) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 1;
  // These two mean that the file system or the kernel lacks the flag; any other error, EEXIST
  // included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) {
    SetErr(err_no, errno);
    return 0;
  }
#endif
  // linkat refuses an existing target by itself, so test and creation are one step. Until the old
  // name is unlinked, both names lead to the same file.
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) {
    SetErr(err_no, errno);
    return 0;
  }
  ::unlinkat(dir_fd, from, 0);
  return 1;
}

// Works through a held descriptor, so names are resolved in the same directory even if its path is
// renamed meanwhile. Owns that descriptor, hence no copying.
class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  ~PosixDirectory() override { ::close(fd_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    int fd;
    do {
      fd = ::openat(fd_, name.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      SetErr(err_no, errno);
      return 0;
    }
    *file = std::make_unique<PosixFile>(fd);
    return 1;
  }

  // Looks at the name itself, not at what a link points to: a dangling link still occupies the
  // name and counts as existing.
  int Exists(const std::string& name, int* err_no) override {
    struct stat s;
    return Check(::fstatat(fd_, name.c_str(), &s, AT_SYMLINK_NOFOLLOW), err_no);
  }

  // With flags 0 a directory is refused; this removes files and links.
  int Remove(const std::string& name, int* err_no) override {
    return Check(::unlinkat(fd_, name.c_str(), 0), err_no);
  }

  // Replaces an existing target, unlike MoveAside and Restore.
  int Rename(const std::string& from, const std::string& to, int* err_no) override {
    return Check(::renameat(fd_, from.c_str(), fd_, to.c_str()), err_no);
  }

  // The answer may be stale: if the directory becomes append-only after a first answer of 1, the
  // answer stays 1 until SyncAll clears the verdict.
  int RemovalAllowed(const std::string&, int* err_no) override {
    // The directory's verdict holds for every name in it, so it is made once per barrier.
    if (removal_verdict_ == 0) {
      removal_errno_ = 0;
      removal_verdict_ = JudgeRemovals(&removal_errno_) ? 1 : -1;
    }
    if (removal_verdict_ > 0) return 1;
    SetErr(err_no, removal_errno_);
    return 0;
  }

  // Fails with EEXIST if the aside name is taken, so an earlier file kept there is not lost.
  int MoveAside(const std::string& name, const std::string& aside, int* err_no) override {
    return RenameNoReplace(fd_, name.c_str(), aside.c_str(), err_no);
  }

  // The reverse of MoveAside, equally unwilling to replace: a file that has since taken the old
  // name stays, and the one set aside keeps its aside name.
  int Restore(const std::string& aside, const std::string& name, int* err_no) override {
    return RenameNoReplace(fd_, aside.c_str(), name.c_str(), err_no);
  }

  // Tries a file without any name first and falls back to a hidden temporary name. Either way the
  // file disappears if it is closed before Publish succeeds.
  int CreateUnnamed(std::unique_ptr<File>* file, int* err_no) override {
#ifdef O_TMPFILE
    if (tmpfile_works_) {
      // O_EXCL must not be added here: together with O_TMPFILE it forbids linking the file later,
      // and Publish depends on that link.
      int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        auto f = std::make_unique<PosixFile>(fd);
        f->SetUnnamed();
        *file = std::move(f);
        return 1;
      }
      // Old kernels that do not know O_TMPFILE see an attempt to open a directory for writing and
      // answer EISDIR; the other two come from file systems or kernels without support. Anything
      // else is a real failure.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        SetErr(err_no, errno);
        return 0;
      }
      tmpfile_works_ = false;  // a file system without unnamed files: temporary names
    }
#endif
    // Shared by all directories of the process, while the process id in the prefix keeps different
    // processes apart.
    static unsigned serial = 0;
    const std::string prefix = ".sulvex-tmp-" + std::to_string(::getpid()) + "-";
    for (int tries = 0;; ++tries) {
      std::string name = prefix + std::to_string(serial++);
      // O_EXCL turns a leftover of the same name into EEXIST, and the next round tries the next
      // serial number.
      int fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        auto f = std::make_unique<PosixFile>(fd);
        // The file gets its own copy of the directory descriptor, so it can remove its temporary
        // name even after this directory object is gone.
        f->SetTemporaryName(::fcntl(fd_, F_DUPFD_CLOEXEC, 0), name);
        *file = std::move(f);
        return 1;
      }
      // A collision is retried up to tries = 100, that is 101 attempts, before EEXIST is returned.
      if (errno != EEXIST || tries >= 100) {
        SetErr(err_no, errno);
        return 0;
      }
    }
  }

  // Gives a file from CreateUnnamed its real name; an existing name yields EEXIST and leaves the
  // file unpublished, so the caller can try another name. The file must still be open and come
  // from this directory, since its temporary name is looked up here.
  int Publish(File* file, const std::string& name, int* err_no) override {
    PosixFile* f = static_cast<PosixFile*>(file);  // made by CreateUnnamed above
    if (f->unnamed()) {
      // Linking by the descriptor needs a privilege; the descriptor's name in /proc does not.
      if (::linkat(f->fd(), "", fd_, name.c_str(), AT_EMPTY_PATH) == 0) return 1;
      // ENOENT is what Linux answers when the privilege for linking by an empty path is missing,
      // so it leads to the /proc route.
      if (errno != ENOENT && errno != EPERM) {
        SetErr(err_no, errno);
        return 0;
      }
      char proc[64];
      std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd());
      // AT_SYMLINK_FOLLOW is essential: the /proc entry is a symbolic link, and without the flag
      // linkat would act on the link instead of the open file.
      return Check(::linkat(AT_FDCWD, proc, fd_, name.c_str(), AT_SYMLINK_FOLLOW), err_no);
    }
    // An empty name means the file was not made by CreateUnnamed or has already been published or
    // closed.
    if (f->temp_name().empty()) {
      SetErr(err_no, EINVAL);
      return 0;
    }
    // The link adds the real name beside the temporary one and fails if the real name exists; then
    // the temporary name goes.
    if (::linkat(fd_, f->temp_name().c_str(), fd_, name.c_str(), 0) == 0) {
      f->DropTemporaryName();
      return 1;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
      SetErr(err_no, errno);
      return 0;
    }
    // A file system without hard links.
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd_, f->temp_name().c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
      // The rename consumed the temporary name, so it is forgotten rather than unlinked.
      f->ForgetTemporaryName();
      return 1;
    }
    if (errno != EINVAL && errno != ENOSYS) {
      SetErr(err_no, errno);
      return 0;
    }
#endif
    // Plain renameat would replace an existing file, so the name is looked up first. Links are not
    // followed, so a dangling one counts as taken too.
    struct stat s;
    if (::fstatat(fd_, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
      SetErr(err_no, EEXIST);
      return 0;
    }
    if (::renameat(fd_, f->temp_name().c_str(), fd_, name.c_str()) != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    f->ForgetTemporaryName();
    return 1;
  }

  // Calls fn once per name except "." and "..", in the order the system delivers them, unsorted.
  // If reading fails midway, fn has already seen the earlier entries although the result is 0.
  int ForEachEntry(const std::function<void(const DirEntry&)>& fn, int* err_no) override {
    // Opening "." anew gives each listing its own read position; a duplicate of fd_ would share
    // one and could start where the last listing ended.
    int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetErr(err_no, errno);
      return 0;
    }
    // On success the stream owns fd and closedir closes it; after a failure it is still ours to
    // close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
      SetErr(err_no, errno);
      ::close(fd);
      return 0;
    }
    // One entry serves the whole loop, so fn must copy what it wants to keep beyond its call.
    DirEntry entry;
    int read_errno = 0;
    for (;;) {
      // readdir returns null both at the end and on an error, and errno alone tells them apart. It
      // is reset in each round because FillEntry or fn may have changed it.
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) {
        read_errno = errno;
        break;
      }
      const char* n = e->d_name;
      // Skips exactly "." and ".."; names such as ".hidden" or "..a" pass.
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      FillEntry(fd, e, &entry);
      fn(entry);
    }
    ::closedir(d);
    if (read_errno != 0) {
      SetErr(err_no, read_errno);
      return 0;
    }
    return 1;
  }

  // Flushes the whole file system that holds the directory, not just its files. The removal
  // verdict is dropped first, so it is judged afresh even if the flush fails.
  int SyncAll(int* err_no) override {
    removal_verdict_ = 0;
    return Check(::syncfs(fd_), err_no);
  }

 private:
  // Whether any file of the directory may be removed by this process: write and search
  // rights (which also meet a read-only file system and an immutable directory), no
  // append-only flag, and a sticky bit only where the process owns the directory or is the
  // superuser (else each file's owner would count).
  bool JudgeRemovals(int* err_no) const {
    // AT_EACCESS tests the effective user, the one whose rights count when unlinking.
    if (::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
      *err_no = errno;
      return false;
    }
    struct stat s;
    if (::fstat(fd_, &s) != 0) {
      *err_no = errno;
      return false;
    }
    const uid_t me = ::geteuid();
    // In a directory with mode 01777 owned by root, an ordinary user gets false here, although
    // files of their own could be removed.
    if ((s.st_mode & S_ISVTX) && me != 0 && s.st_uid != me) return false;
#if defined(STATX_ATTR_APPEND) && defined(AT_EMPTY_PATH)
    struct statx x;
    if (::statx(fd_, "", AT_EMPTY_PATH, 0, &x) != 0) {
      *err_no = errno;
      return false;
    }
    // The mask tells which attributes the file system reports at all, so a bit counts just when it
    // is both supported and set.
    if (x.stx_attributes_mask & x.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) {
      *err_no = EPERM;
      return false;
    }
#endif
    return true;
  }

  int fd_;
  // Cleared at the first sign that unnamed files are unsupported, so later calls on this directory
  // object go straight to temporary names.
  bool tmpfile_works_ = true;
  int removal_verdict_ = 0;  // 0: not judged since the last barrier; 1 allowed; -1 not
  // Kept beside a negative verdict so that repeated questions get the same reason without new
  // system calls.
  int removal_errno_ = 0;
};

// A standard stream that was closed when the program started (`sulvex >&-`, a scheduler that
// closes them) is opened on /dev/null. Otherwise the first file opened takes its number, and
// the screen's lines are written into that file: a Squish area's data file, a packet. Not
// close-on-exec: the programs Call starts get the same three streams.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) return;
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

class PosixPlatform final : public Platform {
 public:
  // Made before any file of ours is opened: every access to the system goes through it.
  PosixPlatform() { OpenClosedStandardStreams(); }

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    return OpenFd(path, OpenFlags(mode), file, err_no);
  }

  // Fails with EEXIST if the name is taken, even by a dangling link, and test and creation are one
  // step.
  int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                      int* err_no) override {
    return OpenFd(path, O_RDWR | O_CREAT | O_EXCL, file, err_no);
  }

  int Stat(const std::string& path, FileStat* st, int* err_no) override {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0) {
      SetErr(err_no, errno);
      return 0;
    }
    if (st) {
      st->is_dir = S_ISDIR(s.st_mode);
      st->is_regular = S_ISREG(s.st_mode);
      st->size = static_cast<uint64_t>(s.st_size);
      st->atime = static_cast<int64_t>(s.st_atime);
      st->mtime = static_cast<int64_t>(s.st_mtime);
      st->mode = static_cast<uint32_t>(s.st_mode);
      st->uid = static_cast<uint32_t>(s.st_uid);
      st->gid = static_cast<uint32_t>(s.st_gid);
      st->dev = static_cast<uint64_t>(s.st_dev);
      st->ino = static_cast<uint64_t>(s.st_ino);
    }
    return 1;
  }

  // access judges by the real user id, not the effective one, and follows links.
  int CheckAccess(const std::string& path, Access how, int* err_no) override {
    int m = how == Access::kExists ? F_OK : how == Access::kRead ? R_OK : W_OK;
    return Check(::access(path.c_str(), m), err_no);
  }

  // Whole seconds: the first entry is the access time, the second the modification time.
  int SetTimes(const std::string& path, int64_t atime, int64_t mtime, int* err_no) override {
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(atime);
    ts[0].tv_nsec = 0;
    ts[1].tv_sec = static_cast<time_t>(mtime);
    ts[1].tv_nsec = 0;
    return Check(::utimensat(AT_FDCWD, path.c_str(), ts, 0), err_no);
  }

  int SetMode(const std::string& path, uint32_t mode, int* err_no) override {
    // The mask strips the file type, so a mode from Stat can be passed as it is: 0100644 becomes
    // 0644.
    return Check(::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)), err_no);
  }

  int SetOwner(const std::string& path, uint32_t uid, uint32_t gid, int* err_no) override {
    return Check(::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), err_no);
  }

  int Remove(const std::string& path, int* err_no) override {
    return Check(::unlink(path.c_str()), err_no);
  }

  int Rename(const std::string& from, const std::string& to, int* err_no) override {
    return Check(::rename(from.c_str(), to.c_str()), err_no);
  }

  int Link(const std::string& from, const std::string& to, int* err_no) override {
    return Check(::link(from.c_str(), to.c_str()), err_no);
  }

  // The umask reduces 0777: with 022 the directory gets 0755.
  int MakeDir(const std::string& path, int* err_no) override {
    return Check(::mkdir(path.c_str(), 0777), err_no);
  }

  int RemoveDir(const std::string& path, int* err_no) override {
    return Check(::rmdir(path.c_str()), err_no);
  }

  // The list is cleared once the directory is open, so a failed open leaves the old contents,
  // while a read error leaves the entries found so far.
  int ListDir(const std::string& dir, std::vector<DirEntry>* out, int* err_no) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      SetErr(err_no, errno);
      return 0;
    }
    out->clear();
    std::string prefix = dir;
    // Entries are looked up by full path, so "sub" becomes "sub/", while "/" stays as it is.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) break;
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      DirEntry entry;
      entry.name = name;
      if (e->d_type == DT_DIR) {
        entry.is_dir = true;
      } else if (e->d_type == DT_REG) {
        entry.is_regular = true;
      } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat s;
        if (::stat((prefix + name).c_str(), &s) == 0) {
          entry.is_dir = S_ISDIR(s.st_mode);
          entry.is_regular = S_ISREG(s.st_mode);
        }
      }
      out->push_back(std::move(entry));
    }
    // Taken before closedir, which may change errno; 0 means the listing reached its end.
    int read_errno = errno;
    ::closedir(d);
    if (read_errno != 0) {
      SetErr(err_no, read_errno);
      return 0;
    }
    return 1;
  }

  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                    int* err_no) override {
    int fd;
    do {
      // O_DIRECTORY makes any other kind of file fail with ENOTDIR here instead of at a later
      // call.
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      SetErr(err_no, errno);
      return 0;
    }
    *dir = std::make_unique<PosixDirectory>(fd);
    return 1;
  }

  int64_t Now() override { return static_cast<int64_t>(::time(nullptr)); }

  // For measuring intervals: setting the wall clock does not move it. 5 s and 250000000 ns give
  // 5250.
  int64_t MonotonicMillis() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // Without TZ the C library looks at /etc/localtime again on every mktime; naming the same
  // file in TZ keeps the zone and makes the conversion of message dates cheap.
  void TimeZoneSet() override {
    if (::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
    ++time_zone_serial_;
  }

  // Counts calls, not changes of zone: two equal values mean that TimeZoneSet did not run in
  // between.
  uint64_t TimeZoneSerial() override { return time_zone_serial_; }

  int LocalTime(int64_t t, std::tm* out) override {
    return local_days_.LocalTime(t, time_zone_serial_, &LibraryLocalTime, out);
  }

  int UtcTime(int64_t t, std::tm* out) override {
    time_t tt = static_cast<time_t>(t);
    if (!::gmtime_r(&tt, out)) {
      return 0;
    }
    return 1;
  }

  // Also rewrites the caller's fields in normal form: 30 February 2000 becomes 1 March. The result
  // -1 means failure, but is also the second before the epoch.
  int64_t MakeLocalTime(std::tm* fields) override {
    return static_cast<int64_t>(::mktime(fields));
  }

  // A variable set to the empty string counts as present and returns 1.
  int GetEnv(const std::string& name, std::string* value) override {
    const char* v = ::getenv(name.c_str());
    if (!v) return 0;
    if (value) *value = v;
    return 1;
  }

  // The result tells whether the command ran, not whether it succeeded: "exit 3" returns 1 with an
  // exit code of 3.
  int RunCommand(const std::string& command_line, int* exit_code, int* err_no) override {
    std::string shell = "/bin/sh";
    const char* comspec = ::getenv("COMSPEC");
    if (comspec && *comspec) shell = comspec;
    std::string dash_c = "-c";
    std::string cmd = command_line;
    // argv needs writable characters, hence the local copies. The command line is one argument
    // after -c, so the interpreter does the splitting and quoting.
    char* argv[] = {&shell[0], &dash_c[0], &cmd[0], nullptr};
    // Whatever we printed must reach the terminal before the child's output.
    std::fflush(nullptr);
    pid_t pid;
    // A COMSPEC without '/' (say "bash") is looked up in PATH.
    int r = ::posix_spawnp(&pid, shell.c_str(), nullptr, nullptr, argv, environ);
    if (r != 0) {
      // posix_spawnp returns its error number directly instead of setting errno.
      SetErr(err_no, r);
      return 0;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        SetErr(err_no, errno);
        return 0;
      }
    }
    int code = 0;
    if (WIFEXITED(status)) {
      code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      // The shell's own convention for a death by signal: kill -9 gives 128 + 9 = 137.
      code = 128 + WTERMSIG(status);
    }
    if (exit_code) *exit_code = code;
    return 1;
  }

  int ScreenIsTerminal() override {
    if (screen_terminal_ < 0) screen_terminal_ = ::isatty(STDOUT_FILENO) ? 1 : 0;
    return screen_terminal_;
  }

  void SleepSeconds(unsigned seconds) override {
    std::fflush(nullptr);  // a pause: what the log gathered for the screen is shown first
    struct timespec req;
    req.tv_sec = static_cast<time_t>(seconds);
    req.tv_nsec = 0;
    struct timespec rem;
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }

  int AtExit(void (*fn)()) override { return std::atexit(fn) == 0 ? 1 : 0; }

  [[noreturn]] void Exit(int status) override { std::exit(status); }
  // Skips the at-exit routines and static destructors that Exit runs, so buffered output has to be
  // flushed by hand. The status keeps its low 8 bits: 256 becomes 0.
  [[noreturn]] void QuickExit(int status) override {
    std::fflush(nullptr);
    ::_exit(status & 0xFF);
  }

  int InstallCrashHandler(void (*handler)(int signal_number)) override {
    // The handler runs on a stack of its own, so that a run out of stack space (a fault too)
    // still gets its report. The report and the exit path it takes need room: 256 KiB.
    static char alt_stack[256 * 1024];
    stack_t ss;
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ss.ss_flags = 0;
    // The stack must be registered before the handlers that ask for it. It holds for the calling
    // thread alone, and the buffer is static because it must outlive this call.
    if (::sigaltstack(&ss, nullptr) != 0) return 0;
    struct sigaction sa;
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // A fault inside the handler itself then ends the process by the default action.
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL};
    for (int sig : kSignals) {
      // A failure here leaves the handlers installed so far in place.
      if (::sigaction(sig, &sa, nullptr) != 0) return 0;
    }
    return 1;
  }

  int InstallStopHandler(void (*handler)(int signal_number)) override {
    const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction sa;
    sa.sa_handler = handler;
    // One stop at a time: the others wait while the handler runs; a second of the same
    // kind then ends the process by the default action.
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kSignals) {
      if (::sigaction(sig, &sa, nullptr) != 0) return 0;
    }
    // A screen whose reader went away (`sulvex | head`, a closed logger) is no request to
    // stop: its writes fail and the run goes on, the log file still gets every line. By
    // default the signal would end the run at once, leaving the semaphore and busy flags
    // behind. A handler that does nothing, not SIG_IGN: an ignored signal would stay ignored
    // in the programs that Call starts, while a handler is reset when they are started.
    struct sigaction pipe_sa;
    pipe_sa.sa_handler = NoSignalAction;
    sigemptyset(&pipe_sa.sa_mask);
    pipe_sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGPIPE, &pipe_sa, nullptr) != 0) return 0;
    return 1;
  }
  long OpenFileLimit() override {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
    if (rl.rlim_cur == RLIM_INFINITY) return 1L << 20;
    return static_cast<long>(rl.rlim_cur);
  }
  void HoldStopRequests(bool hold) override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }

 private:
  uint64_t time_zone_serial_ = 0;  // TimeZoneSet calls so far
  LocalDayCache local_days_;       // message dates of the same days converted once a day
  int screen_terminal_ = -1;       // ScreenIsTerminal's answer, -1 before the first call
};

}  // namespace

// Each call returns the same object, created on first use.
Platform& PosixOs() {
  // Never destroyed: at-exit routines may still use it after static destructors began.
  static PosixPlatform* const platform = new PosixPlatform;
  return *platform;
}
