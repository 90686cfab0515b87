/*
 * Copies, moves and creates files and tests for directories, all through the Os() platform layer,
 * so an installed platform sees each system call. MoveFile falls back on CopyFile, and CopyFile
 * writes through CreateTempBeside, so a target name changes only by a rename.
 */
#include "core/file_util.h"

#include <cerrno>

#include "core/log_stream.h"

bool DirExists(const std::string& path) {
  std::string p = path;
  // "/" keeps its slash, since removing it would leave an empty path.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  FileStat st;
  int err_no = 0;
  if (!Os().Stat(p, &st, &err_no)) {
    g_log.Level(kLogTrace) << "DirExists: stat return -1. Errno: " << err_no << '\n';
    return false;
  }
  if (st.is_dir) return true;
  g_log.Level(kLogTrace) << "DirExists: dd.st_mode:" << st.mode << '\n';
  return false;
}

int CreateTempBeside(const std::string& path, std::string* tmp, std::unique_ptr<File>* file,
                     int* err_no) {
  static unsigned serial = 0;
  const size_t slash = path.rfind('/');
  // The slash is kept: "/a/b.txt" gives "/a/". The same directory means the same file system,
  // which the later rename needs.
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  int e = 0;
  for (int tries = 0;; ++tries) {
    *tmp = dir + ".sulvex-tmp-" + std::to_string(Os().Now()) + "-" + std::to_string(serial++);
    if (Os().CreateExclusive(*tmp, file, &e)) return 1;
    // Only a name already taken is worth another try, with the next serial; after 101 attempts
    // this fails too.
    if (e != EEXIST || tries >= 100) {
      if (err_no) *err_no = e;
      tmp->clear();
      return 0;
    }
  }
}

int CopyFile(const std::string& from, const std::string& to, int* err_no) {
  std::unique_ptr<File> in;
  if (!Os().Open(from, OpenMode::kRead, &in, err_no)) return 0;
  std::unique_ptr<File> out;
  std::string tmp;
  if (!CreateTempBeside(to, &tmp, &out, err_no)) return 0;
  char buf[4096];
  bool ok = true;
  for (;;) {
    long n = in->Read(buf, sizeof buf, err_no);
    if (n == 0) break;
    if (n < 0 || !out->Write(buf, static_cast<size_t>(n), err_no)) {
      ok = false;
      break;
    }
  }
  // Synced before the rename: a move deletes the source next, and the copy must not be lost
  // with the page cache.
  ok = ok && out->Sync(err_no);
  // Close stands left of && so that it runs even after a failed write.
  ok = out->Close(err_no) && ok;
  ok = ok && Os().Rename(tmp, to, err_no);
  if (!ok) Os().Remove(tmp, nullptr);
  return ok ? 1 : 0;
}

int MoveFile(const std::string& from, const std::string& to, int* err_no) {
  int e = 0;
  // The error goes to a local first, as err_no may be null and EXDEV is not yet a failure.
  if (Os().Rename(from, to, &e)) return 1;
  if (e != EXDEV) {
    if (err_no) *err_no = e;
    return 0;
  }
  if (!CopyFile(from, to, err_no)) return 0;
  return Os().Remove(from, err_no);
}

int CreateFileWithDirs(const std::string& path, std::unique_ptr<File>* file, int* err_no,
                       OpenMode mode) {
  // The search starts at 1 to skip a leading '/': "/a/b/c" makes "/a", then "/a/b".
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    Os().MakeDir(path.substr(0, i), nullptr);
  }
  return Os().Open(path, mode, file, err_no);
}
