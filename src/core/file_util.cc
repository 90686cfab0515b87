#include "core/file_util.h"

#include "core/log_stream.h"

bool DirExists(const std::string& path) {
  std::string p = path;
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

int CopyFile(const std::string& from, const std::string& to, int* err_no) {
  std::unique_ptr<File> in;
  if (!Os().Open(from, OpenMode::kRead, &in, err_no)) return 0;
  std::unique_ptr<File> out;
  if (!Os().Open(to, OpenMode::kWrite, &out, err_no)) return 0;
  char buf[4096];
  for (;;) {
    long n = in->Read(buf, sizeof buf, err_no);
    if (n == 0) break;
    if (n < 0 || !out->Write(buf, static_cast<size_t>(n), err_no)) {
      out.reset();
      Os().Remove(to, nullptr);
      return 0;
    }
  }
  if (!out->Close(err_no)) {
    Os().Remove(to, nullptr);
    return 0;
  }
  return 1;
}

int MoveFile(const std::string& from, const std::string& to, int* err_no) {
  if (!CopyFile(from, to, err_no)) return 0;
  return Os().Remove(from, err_no);
}

int CreateFileWithDirs(const std::string& path, std::unique_ptr<File>* file, int* err_no,
                       OpenMode mode) {
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    Os().MakeDir(path.substr(0, i), nullptr);
  }
  return Os().Open(path, mode, file, err_no);
}
