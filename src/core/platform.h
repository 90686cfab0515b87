#ifndef SULVEX_CORE_PLATFORM_H_
#define SULVEX_CORE_PLATFORM_H_

// Everything Sulvex asks of the operating system. Every call is silent: it returns non-zero on
// success, or 0 with *err_no set to the system error number; the caller writes the log line.
// `err_no` may be null where the caller does not need it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class OpenMode {
  kRead,       // existing file, read only
  kWrite,      // create or truncate, write only (mode 0666 less the umask)
  kAppend,     // create if missing, every write goes to the end
  kReadWrite,  // existing file, read and write, positioned at the start
  kReadAppend, // create if missing, read anywhere, writes go to the end ("a+")
};

enum class Whence { kSet, kCur, kEnd };

// An open file. Destroying it closes it (errors ignored); use Close() to see the result.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes. Returns the number read (0 at the end of the file) or -1 with *err_no.
  virtual long Read(void* buf, size_t n, int* err_no) = 0;
  // Writes all n bytes. Returns 1, or 0 with *err_no (a short write is a failure, ENOSPC).
  virtual int Write(const void* buf, size_t n, int* err_no) = 0;
  virtual int Seek(int64_t offset, Whence whence, int* err_no) = 0;
  // Current position, or -1.
  virtual int64_t Tell() = 0;
  virtual int Truncate(uint64_t size, int* err_no) = 0;
  // Makes written data durable enough for a rename to follow (fsync).
  virtual int Sync(int* err_no) = 0;
  virtual int Close(int* err_no) = 0;
  // Takes the exclusive record lock on the bytes [offset, offset + len) of the file, the lock
  // that other FTN programs take with fcntl; it fails at once (EAGAIN or EACCES) while another
  // holder has it. The lock belongs to this open file: another open of the same file in this
  // process is another holder, and closing some other descriptor does not release it.
  virtual int TryLock(uint64_t offset, uint64_t len, int* err_no) = 0;
  virtual int Unlock(uint64_t offset, uint64_t len, int* err_no) = 0;

  // Reads up to n bytes at offset (as Seek then Read; the position afterwards is unspecified).
  // Returns the number read (0 at the end of the file) or -1 with *err_no.
  virtual long ReadAt(void* buf, size_t n, uint64_t offset, int* err_no) {
    if (!Seek(static_cast<int64_t>(offset), Whence::kSet, err_no)) return -1;
    return Read(buf, n, err_no);
  }
  // Writes all n bytes at offset (as Seek then Write; the position afterwards is unspecified;
  // on a file opened for appending the bytes go to the end). 1, or 0 with *err_no.
  virtual int WriteAt(const void* buf, size_t n, uint64_t offset, int* err_no) {
    return Seek(static_cast<int64_t>(offset), Whence::kSet, err_no) && Write(buf, n, err_no);
  }
  // The device and inode number of the open file, to be compared with those a path names now
  // (FileStat): 1, or 0 when they cannot be told (a file that is no system file).
  virtual int Identity(uint64_t* dev, uint64_t* ino) {
    (void)dev;
    (void)ino;
    return 0;
  }
  // The file's size now (the position afterwards is unspecified). 1, or 0 with *err_no.
  virtual int Size(uint64_t* size, int* err_no) {
    if (!Seek(0, Whence::kEnd, err_no)) return 0;
    const int64_t t = Tell();
    if (t < 0) return 0;
    *size = static_cast<uint64_t>(t);
    return 1;
  }

  // Convenience: writes a whole string.
  int WriteString(const std::string& s, int* err_no) { return Write(s.data(), s.size(), err_no); }
};

struct FileStat {
  bool is_dir = false;
  bool is_regular = false;
  uint64_t size = 0;
  int64_t atime = 0;  // seconds since the epoch
  int64_t mtime = 0;
  uint32_t mode = 0;  // st_mode as the system gives it
  uint32_t uid = 0;   // owner and group
  uint32_t gid = 0;
  uint64_t dev = 0;   // the device of the file system holding it (0: not known)
  uint64_t ino = 0;   // its inode number there (0: not known)
};

// For SetOwner: leave the owner (or the group) as it is.
inline constexpr uint32_t kKeepId = 0xFFFFFFFFu;

struct DirEntry {
  std::string name;  // the name as the directory holds it (no path)
  bool is_dir = false;
  bool is_regular = false;  // a regular file (links followed); not a directory, FIFO, device
};

enum class Access { kExists, kRead, kWrite };

// A directory held open, so that the files in it are reached by their names alone instead of
// walking the whole path again for each. Names are plain names in the directory (no '/').
// Every call is silent, like Platform's.
class Directory {
 public:
  virtual ~Directory() = default;
  virtual int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file,
                   int* err_no) = 0;
  // Whether the name exists (any kind of entry).
  virtual int Exists(const std::string& name, int* err_no) = 0;
  virtual int Remove(const std::string& name, int* err_no) = 0;
  // Whether the directory lets `name` be removed (the user's rights on it, its sticky and
  // append-only flags, a read-only file system), told without touching the file, so that a
  // removal may wait for a later Remove and still be refused now when it would fail. 1 when
  // the directory allows it; 0 when it may not (err_no then says why, when known): the caller
  // then removes at once. A file's own immutable flag, which only the superuser sets, is not
  // looked at. The answer may be kept until the next SyncAll.
  virtual int RemovalAllowed(const std::string& name, int* err_no) = 0;
  // Renames within the directory, replacing an existing `to` atomically.
  virtual int Rename(const std::string& from, const std::string& to, int* err_no) = 0;
  // Takes `name` out of the directory but keeps the file under `aside`, a name that must be
  // free (EEXIST otherwise): a removal that can still be undone by Restore.
  virtual int MoveAside(const std::string& name, const std::string& aside, int* err_no) = 0;
  // Gives the file kept under `aside` its name back; EEXIST when `name` exists meanwhile.
  virtual int Restore(const std::string& aside, const std::string& name, int* err_no) = 0;
  // A new file that has no name yet (or a hidden temporary one, removed when the file is
  // destroyed): written first, then given its name by Publish, so no reader ever sees it
  // half written.
  virtual int CreateUnnamed(std::unique_ptr<File>* file, int* err_no) = 0;
  // Gives a file of CreateUnnamed of this directory the name `name`; EEXIST when the name
  // exists, which is never replaced. The file may be given no other name afterwards.
  virtual int Publish(File* file, const std::string& name, int* err_no) = 0;
  // Calls fn with every entry except "." and ".." in the order the system gives them; the
  // entry is reused from call to call, so a listing costs no memory per name.
  virtual int ForEachEntry(const std::function<void(const DirEntry&)>& fn, int* err_no) = 0;
  // The barrier: makes every change made so far to the file system holding the directory
  // durable (file contents, new names, removed names), for many files at once.
  virtual int SyncAll(int* err_no) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Files and directories.
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
                   int* err_no) = 0;
  // Creates a new empty file; fails with EEXIST when the name exists. `file` may be null
  // (the file is then closed at once).
  virtual int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                              int* err_no) = 0;
  virtual int Stat(const std::string& path, FileStat* st, int* err_no) = 0;
  virtual int CheckAccess(const std::string& path, Access how, int* err_no) = 0;
  virtual int SetTimes(const std::string& path, int64_t atime, int64_t mtime, int* err_no) = 0;
  // Gives path the permission bits of mode (mode & 07777).
  virtual int SetMode(const std::string& path, uint32_t mode, int* err_no) = 0;
  // Gives path an owner and group (kKeepId leaves one as it is); EPERM where the user may not.
  virtual int SetOwner(const std::string& path, uint32_t uid, uint32_t gid, int* err_no) = 0;
  virtual int Remove(const std::string& path, int* err_no) = 0;
  // Replaces an existing target atomically.
  virtual int Rename(const std::string& from, const std::string& to, int* err_no) = 0;
  // Gives the file `from` the second name `to`; fails with EEXIST when `to` exists, so a
  // new file can be put in place without ever replacing another program's file.
  virtual int Link(const std::string& from, const std::string& to, int* err_no) = 0;
  virtual int MakeDir(const std::string& path, int* err_no) = 0;  // mode 0777 less the umask
  virtual int RemoveDir(const std::string& path, int* err_no) = 0;
  // All entries of dir except "." and "..", in the order the system gives them.
  virtual int ListDir(const std::string& dir, std::vector<DirEntry>* out, int* err_no) = 0;
  // Holds the directory open for calls relative to it.
  virtual int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                            int* err_no) = 0;

  // Clock and calendar.
  virtual int64_t Now() = 0;  // seconds since the epoch
  // A clock that only goes forward, in milliseconds from an unspecified start (intervals).
  virtual int64_t MonotonicMillis() = 0;
  virtual void TimeZoneSet() = 0;  // reads TZ
  virtual int LocalTime(int64_t t, std::tm* out) = 0;
  virtual int UtcTime(int64_t t, std::tm* out) = 0;
  // Local calendar fields to a time (normalising out-of-range fields); -1 when impossible.
  virtual int64_t MakeLocalTime(std::tm* fields) = 0;
  // Changes whenever TimeZoneSet runs, so that a caller may keep results of the local-time
  // conversions while it stays the same. 0: keep nothing (before the first TimeZoneSet, and on
  // platforms that make no such promise, such as test wrappers that change the conversions).
  virtual uint64_t TimeZoneSerial() { return 0; }

  // True when standard output is a terminal (asked once): the log then shows every screen
  // line at once; else stdio gathers the lines and the log flushes them (see LogStream).
  virtual int ScreenIsTerminal() { return 1; }

  // Environment.
  virtual int GetEnv(const std::string& name, std::string* value) = 0;

  // Processes. Runs the command line through $COMSPEC (else /bin/sh) with "-c" and waits.
  // *exit_code is the program's exit status (or 128 + signal).
  virtual int RunCommand(const std::string& command_line, int* exit_code, int* err_no) = 0;
  // Waits; the screen lines gathered so far are written out first.
  virtual void SleepSeconds(unsigned seconds) = 0;
  // How many files this process may hold open at once (the soft limit).
  virtual long OpenFileLimit() { return 1024; }
  // Registers fn to run at process exit (std::atexit).
  virtual int AtExit(void (*fn)()) = 0;
  // Ends the process through the ordinary exit path (at-exit routines run).
  [[noreturn]] virtual void Exit(int status) = 0;
  // Ends the process at once: no at-exit routines, no destructors of static objects (for the
  // crash handler, where running them could meet half-changed data). Flushes stdio first.
  [[noreturn]] virtual void QuickExit(int status) = 0;
  // Installs handler for invalid memory access (SIGSEGV, SIGBUS) and illegal instruction (SIGILL).
  virtual int InstallCrashHandler(void (*handler)(int signal_number)) = 0;
  // Installs handler for the requests to stop from outside (SIGTERM, SIGHUP, SIGINT). A write
  // to a screen that nobody reads any more (SIGPIPE) then only fails: it ends nothing.
  virtual int InstallStopHandler(void (*handler)(int signal_number)) = 0;
  // Holds back the requests to stop while `hold` is true, so that a short step that must end
  // whole (a lock file made and recorded) is never cut in two; a request that came meanwhile
  // is handled as soon as they are let through again.
  virtual void HoldStopRequests(bool hold) = 0;
};

// The platform in use: the POSIX one unless a test installed another with SetOs.
Platform& Os();
// Installs p (borrowed; must outlive its use); null restores the POSIX platform.
void SetOs(Platform* p);
// The real POSIX platform (for wrappers such as FaultPlatform).
Platform& PosixOs();

#endif  // SULVEX_CORE_PLATFORM_H_
