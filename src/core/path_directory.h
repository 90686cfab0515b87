#ifndef SULVEX_CORE_PATH_DIRECTORY_H_
#define SULVEX_CORE_PATH_DIRECTORY_H_

// A held directory whose calls are made through a platform's path calls ("dir/name"), for
// wrapping platforms (ForwardingPlatform): what they change in Open, Remove, Rename... applies
// to the files of held directories too. Only the barrier goes to the real directory.

#include <memory>
#include <string>

#include "core/platform.h"

class PathDirectory final : public Directory {
 public:
  // os is borrowed; real is the directory the barrier syncs.
  PathDirectory(Platform& os, const std::string& path, std::unique_ptr<Directory> real);

  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override;
  int Exists(const std::string& name, int* err_no) override;
  int Remove(const std::string& name, int* err_no) override;
  // Never told: what a wrapped Remove would do is not known beforehand, so removals go at once.
  int RemovalAllowed(const std::string&, int*) override { return 0; }
  int Rename(const std::string& from, const std::string& to, int* err_no) override;
  int MoveAside(const std::string& name, const std::string& aside, int* err_no) override;
  int Restore(const std::string& aside, const std::string& name, int* err_no) override;
  int CreateUnnamed(std::unique_ptr<File>* file, int* err_no) override;
  int Publish(File* file, const std::string& name, int* err_no) override;
  int ForEachEntry(const std::function<void(const DirEntry&)>& fn, int* err_no) override;
  int SyncAll(int* err_no) override { return real_->SyncAll(err_no); }

 private:
  class TempFile;
  // Gives the file `from` the name `to` (never replacing it) and drops the name `from`.
  int Relink(const std::string& from, const std::string& to, int* err_no);

  Platform& os_;
  std::string prefix_;  // the directory's path with a trailing '/'
  std::unique_ptr<Directory> real_;
};

#endif  // SULVEX_CORE_PATH_DIRECTORY_H_
