/*
 * Carries out directory operations by putting the directory's prefix before each name and calling
 * the platform's path functions. Moving a file aside, restoring it and publishing a new one all
 * rest on Link, which fails when the target exists, followed by removal of the old name. A new
 * file starts under a hidden temporary name held by a TempFile; Publish links it to its final
 * name, and a file destroyed unpublished takes its temporary name with it.
 */
#include "core/path_directory.h"

#include <cerrno>
#include <vector>

// A new file under a hidden temporary name, removed with the object unless published.
class PathDirectory::TempFile final : public File {
 public:
  // The platform is held by reference and used again in the destructor, so it must outlive the
  // file.
  TempFile(std::unique_ptr<File> inner, Platform& os, std::string path)
      : inner_(std::move(inner)), os_(os), path_(std::move(path)) {}
  ~TempFile() override {
    // The file is closed before its name is removed.
    inner_.reset();
    if (!path_.empty()) os_.Remove(path_, nullptr);
  }
  long Read(void* buf, size_t n, int* err_no) override { return inner_->Read(buf, n, err_no); }
  int Write(const void* buf, size_t n, int* err_no) override {
    return inner_->Write(buf, n, err_no);
  }
  int Seek(int64_t offset, Whence whence, int* err_no) override {
    return inner_->Seek(offset, whence, err_no);
  }
  int64_t Tell() override { return inner_->Tell(); }
  int Truncate(uint64_t size, int* err_no) override { return inner_->Truncate(size, err_no); }
  int Sync(int* err_no) override { return inner_->Sync(err_no); }
  int Close(int* err_no) override { return inner_->Close(err_no); }
  int TryLock(uint64_t offset, uint64_t len, int* err_no) override {
    return inner_->TryLock(offset, len, err_no);
  }
  int Unlock(uint64_t offset, uint64_t len, int* err_no) override {
    return inner_->Unlock(offset, len, err_no);
  }

  const std::string& path() const { return path_; }
  void Published() {
    // Runs after the final name has been linked, so dropping the temporary one leaves the contents
    // reachable. The empty path then tells the destructor to remove nothing and makes a second
    // Publish fail with EINVAL.
    os_.Remove(path_, nullptr);
    path_.clear();
  }

 private:
  std::unique_ptr<File> inner_;
  Platform& os_;
  std::string path_;  // "" once published
};

PathDirectory::PathDirectory(Platform& os, const std::string& path,
                             std::unique_ptr<Directory> real)
    : os_(os), prefix_(path), real_(std::move(real)) {
  if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

int PathDirectory::Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file,
                        int* err_no) {
  return os_.Open(prefix_ + name, mode, file, err_no);
}

int PathDirectory::Exists(const std::string& name, int* err_no) {
  return os_.CheckAccess(prefix_ + name, Access::kExists, err_no);
}

int PathDirectory::Remove(const std::string& name, int* err_no) {
  return os_.Remove(prefix_ + name, err_no);
}

int PathDirectory::Rename(const std::string& from, const std::string& to, int* err_no) {
  return os_.Rename(prefix_ + from, prefix_ + to, err_no);
}

int PathDirectory::Relink(const std::string& from, const std::string& to, int* err_no) {
  // Link comes before Remove, so the file has at least one name at every moment, and an existing
  // target stops the move with nothing changed.
  if (!os_.Link(prefix_ + from, prefix_ + to, err_no)) return 0;
  if (os_.Remove(prefix_ + from, err_no)) return 1;
  // The old name could not be removed, so the new one is taken back. Passing null keeps the error
  // number of the failed Remove for the caller.
  os_.Remove(prefix_ + to, nullptr);
  return 0;
}

int PathDirectory::MoveAside(const std::string& name, const std::string& aside, int* err_no) {
  return Relink(name, aside, err_no);
}

int PathDirectory::Restore(const std::string& aside, const std::string& name, int* err_no) {
  return Relink(aside, name, err_no);
}

int PathDirectory::CreateUnnamed(std::unique_ptr<File>* file, int* err_no) {
  // Shared by all PathDirectory objects in the process. A name left by another process can still
  // collide, which the loop answers by trying the next number.
  static unsigned serial = 0;
  for (int tries = 0;; ++tries) {
    const std::string path = prefix_ + ".sulvex-tmp-w" + std::to_string(serial++);
    std::unique_ptr<File> f;
    if (os_.CreateExclusive(path, &f, err_no)) {
      *file = std::make_unique<TempFile>(std::move(f), os_, path);
      return 1;
    }
    // Only EEXIST is worth another try. With a null err_no the reason is unknown, so any failure
    // is retried; either way the loop gives up after 101 attempts.
    if ((err_no && *err_no != EEXIST) || tries >= 100) return 0;
  }
}

int PathDirectory::Publish(File* file, const std::string& name, int* err_no) {
  TempFile* f = static_cast<TempFile*>(file);  // made by CreateUnnamed above
  if (f->path().empty()) {
    if (err_no) *err_no = EINVAL;
    return 0;
  }
  // On failure the file keeps its temporary name, so the caller may publish it again under another
  // name.
  if (!os_.Link(f->path(), prefix_ + name, err_no)) return 0;
  f->Published();
  return 1;
}

int PathDirectory::ForEachEntry(const std::function<void(const DirEntry&)>& fn, int* err_no) {
  // The whole listing is collected before the first call of fn, so fn may add or remove files
  // without disturbing the walk.
  std::vector<DirEntry> entries;
  if (!os_.ListDir(prefix_.substr(0, prefix_.size() - 1), &entries, err_no)) return 0;
  for (const DirEntry& e : entries) fn(e);
  return 1;
}
