/*
 * Wraps another platform and makes chosen operations fail on demand, and can also pin the clock
 * and the local time offset. A call with a matching rule returns 0 with the rule's error and never
 * reaches base_; otherwise it is passed on. Files and directories that are opened come back
 * wrapped as well, so their later calls meet the same rules. The wrappers point back to the
 * FaultPlatform for the rules, the write limits and the failure count, so it must outlive them,
 * and the limits are shared by all its files.
 */
#include "core/fault_platform.h"

#include <cerrno>
#include <cstdlib>

#include "core/local_time.h"

class FaultPlatform::FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> inner, FaultPlatform* owner, std::string path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {}

  long Read(void* buf, size_t n, int* err_no) override { return inner_->Read(buf, n, err_no); }

  int Write(const void* buf, size_t n, int* err_no) override {
    // The call limit comes before the byte budget, so a write that the budget then cuts short has
    // still used up one call.
    if (owner_->StoppedWriting(err_no)) return 0;
    // A reference, so what is spent here is gone for the other files of this platform too. A
    // negative budget means no limit.
    int64_t& budget = owner_->write_budget_;
    if (budget >= 0 && owner_->growth_only_) {
      // Only the bytes past the current end of the file draw on the budget.
      int64_t pos = inner_->Tell();
      // The size is found by seeking to the end, and the position is then put back, since the
      // write must land where the caller left it. If the size cannot be learned, size stays -1 and
      // the plain budget below applies.
      int64_t size = -1;
      if (pos >= 0 && inner_->Seek(0, Whence::kEnd, nullptr)) size = inner_->Tell();
      if (pos >= 0) inner_->Seek(pos, Whence::kSet, nullptr);
      if (size >= 0) {
        uint64_t inside = pos < size ? static_cast<uint64_t>(size - pos) : 0;
        // A write wholly inside the file costs nothing and succeeds even with a budget of 0.
        if (inside >= n) return inner_->Write(buf, n, err_no);
        size_t grow = n - static_cast<size_t>(inside);
        if (static_cast<uint64_t>(budget) >= grow) {
          budget -= static_cast<int64_t>(grow);
          return inner_->Write(buf, n, err_no);
        }
        // Like a disk that fills up, the part that fits is written before the failure. With size
        // 100, position 90, n 30 and budget 5, 10 bytes overwrite and 20 would grow the file; 15
        // are written, the budget drops to 0 and the call fails with ENOSPC.
        size_t fits = static_cast<size_t>(inside) + static_cast<size_t>(budget);
        budget = 0;
        if (fits > 0 && !inner_->Write(buf, fits, err_no)) return 0;
        ++owner_->injected_failures_;
        if (err_no) *err_no = ENOSPC;
        return 0;
      }
    }
    // Here all bytes count, overwriting or not. A budget of 5 lets a write of 5 through whole; a
    // write of 8 puts down 5 bytes and then fails.
    if (budget < 0 || static_cast<uint64_t>(budget) >= n) {
      if (budget >= 0) budget -= static_cast<int64_t>(n);
      return inner_->Write(buf, n, err_no);
    }
    size_t fits = static_cast<size_t>(budget);
    budget = 0;
    // If the inner write itself fails, its own error is returned and injected_failures_ is not
    // raised.
    if (fits > 0 && !inner_->Write(buf, fits, err_no)) return 0;
    ++owner_->injected_failures_;
    if (err_no) *err_no = ENOSPC;
    return 0;
  }

  int Seek(int64_t offset, Whence whence, int* err_no) override {
    return inner_->Seek(offset, whence, err_no);
  }
  int64_t Tell() override { return inner_->Tell(); }
  int Truncate(uint64_t size, int* err_no) override {
    // Truncating is refused once the write calls are used up, but does not use one up itself.
    // StoppedWriting is called only in the 0 case, where it sets EIO and counts the failure.
    if (owner_->write_calls_ == 0) {
      owner_->StoppedWriting(err_no);
      return 0;
    }
    return inner_->Truncate(size, err_no);
  }
  int Sync(int* err_no) override {
    if (owner_->Fails(Op::kSync, path_, err_no)) return 0;
    return inner_->Sync(err_no);
  }
  int Close(int* err_no) override { return inner_->Close(err_no); }
  int Identity(uint64_t* dev, uint64_t* ino) override { return inner_->Identity(dev, ino); }
  int TryLock(uint64_t offset, uint64_t len, int* err_no) override {
    if (owner_->Fails(Op::kLock, path_, err_no)) return 0;
    return inner_->TryLock(offset, len, err_no);
  }
  int Unlock(uint64_t offset, uint64_t len, int* err_no) override {
    return inner_->Unlock(offset, len, err_no);
  }

  // Publish needs the wrapped file, because the inner directory must be given the File it created
  // and not the wrapper.
  File* inner() { return inner_.get(); }

 private:
  std::unique_ptr<File> inner_;
  FaultPlatform* owner_;
  std::string path_;
};

class FaultPlatform::FaultDirectory final : public Directory {
 public:
  FaultDirectory(std::unique_ptr<Directory> inner, FaultPlatform* owner, std::string path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {
    // With the slash in place, path_ + name gives the full path: "net" and "1.msg" make
    // "net/1.msg". A rule for that path then works whether the file is reached through the
    // directory or through the platform.
    if (path_.empty() || path_.back() != '/') path_ += '/';
  }

  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    const std::string path = path_ + name;
    if (owner_->Fails(mode == OpenMode::kRead ? Op::kOpenRead : Op::kOpenWrite, path, err_no)) {
      return 0;
    }
    if (!inner_->Open(name, mode, file, err_no)) return 0;
    owner_->Wrap(path, file);
    return 1;
  }
  int Exists(const std::string& name, int* err_no) override {
    if (owner_->Fails(Op::kCheckAccess, path_ + name, err_no)) return 0;
    return inner_->Exists(name, err_no);
  }
  int Remove(const std::string& name, int* err_no) override {
    if (owner_->Fails(Op::kRemove, path_ + name, err_no)) return 0;
    return inner_->Remove(name, err_no);
  }
  int Rename(const std::string& from, const std::string& to, int* err_no) override {
    // Either name can trigger the rule. The || stops at the first match, so one refused rename
    // counts as one failure even if both names match.
    if (owner_->Fails(Op::kRename, path_ + from, err_no) ||
        owner_->Fails(Op::kRename, path_ + to, err_no)) {
      return 0;
    }
    return inner_->Rename(from, to, err_no);
  }
  int RemovalAllowed(const std::string& name, int* err_no) override {
    // Shares Op::kRemove with Remove and MoveAside, so one rule blocks the question, the removal
    // and the move aside alike. Restore goes by the kRename rules.
    if (owner_->Fails(Op::kRemove, path_ + name, err_no)) return 0;
    return inner_->RemovalAllowed(name, err_no);
  }
  int MoveAside(const std::string& name, const std::string& aside, int* err_no) override {
    if (owner_->Fails(Op::kRemove, path_ + name, err_no)) return 0;
    return inner_->MoveAside(name, aside, err_no);
  }
  int Restore(const std::string& aside, const std::string& name, int* err_no) override {
    if (owner_->Fails(Op::kRename, path_ + aside, err_no) ||
        owner_->Fails(Op::kRename, path_ + name, err_no)) {
      return 0;
    }
    return inner_->Restore(aside, name, err_no);
  }
  int CreateUnnamed(std::unique_ptr<File>* file, int* err_no) override {
    if (owner_->Fails(Op::kCreateExclusive, path_, err_no)) return 0;
    if (!inner_->CreateUnnamed(file, err_no)) return 0;
    // The file has no name yet, so rules for its later calls see only the directory's path with
    // the trailing slash.
    owner_->Wrap(path_, file);
    return 1;
  }
  int Publish(File* file, const std::string& name, int* err_no) override {
    if (owner_->Fails(Op::kLink, path_ + name, err_no)) return 0;
    // The cast is unchecked: file must be a wrapper made by this class, as CreateUnnamed returns.
    return inner_->Publish(static_cast<FaultFile*>(file)->inner(), name, err_no);
  }
  int ForEachEntry(const std::function<void(const DirEntry&)>& fn, int* err_no) override {
    // The slash is cut off again, so that "net/" is matched as "net", the form a caller of ListDir
    // would pass.
    if (owner_->Fails(Op::kListDir, path_.substr(0, path_.size() - 1), err_no)) return 0;
    return inner_->ForEachEntry(fn, err_no);
  }
  int SyncAll(int* err_no) override {
    if (owner_->Fails(Op::kSync, path_.substr(0, path_.size() - 1), err_no)) return 0;
    return inner_->SyncAll(err_no);
  }

 private:
  std::unique_ptr<Directory> inner_;
  FaultPlatform* owner_;
  std::string path_;  // the directory's path with a trailing '/'
};

// Rules add up and are tried in the order they were added; when two match, the first one's error
// is reported.
void FaultPlatform::FailOp(Op op, const std::string& path_part, int err_no) {
  rules_.push_back(Rule{op, path_part, err_no});
}

// Counts down the writes still allowed. With write_calls_ at 2, two calls pass and the third and
// later ones fail with EIO; a negative value means no limit and is never changed.
bool FaultPlatform::StoppedWriting(int* err_no) {
  if (write_calls_ < 0) return false;
  if (write_calls_ > 0) {
    --write_calls_;
    return false;
  }
  ++injected_failures_;
  if (err_no) *err_no = EIO;
  return true;
}

bool FaultPlatform::Fails(Op op, const std::string& path, int* err_no) {
  for (const Rule& r : rules_) {
    // The rule's text may stand anywhere in the path, so "net" also hits "net/1.msg" and
    // "internet/x", and an empty text hits every path. A match does not use the rule up.
    if (r.op == op && path.find(r.path_part) != std::string::npos) {
      ++injected_failures_;
      if (err_no) *err_no = r.err_no;
      return true;
    }
  }
  return false;
}

void FaultPlatform::Wrap(const std::string& path, std::unique_ptr<File>* file) {
  // The old File moves into the wrapper, which then takes its place in *file. A null pointer or an
  // empty *file is left alone.
  if (file && *file) *file = std::make_unique<FaultFile>(std::move(*file), this, path);
}

int FaultPlatform::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
                        int* err_no) {
  // Any mode but kRead counts as opening for writing, so a kOpenWrite rule covers appending as
  // well.
  Op op = mode == OpenMode::kRead ? Op::kOpenRead : Op::kOpenWrite;
  if (Fails(op, path, err_no)) return 0;
  if (!base_.Open(path, mode, file, err_no)) return 0;
  Wrap(path, file);
  return 1;
}

int FaultPlatform::CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                                   int* err_no) {
  if (Fails(Op::kCreateExclusive, path, err_no)) return 0;
  if (!base_.CreateExclusive(path, file, err_no)) return 0;
  Wrap(path, file);
  return 1;
}

int FaultPlatform::Stat(const std::string& path, FileStat* st, int* err_no) {
  if (Fails(Op::kStat, path, err_no)) return 0;
  return base_.Stat(path, st, err_no);
}

int FaultPlatform::CheckAccess(const std::string& path, Access how, int* err_no) {
  if (Fails(Op::kCheckAccess, path, err_no)) return 0;
  return base_.CheckAccess(path, how, err_no);
}

int FaultPlatform::SetMode(const std::string& path, uint32_t mode, int* err_no) {
  if (Fails(Op::kSetMode, path, err_no)) return 0;
  return base_.SetMode(path, mode, err_no);
}

int FaultPlatform::SetOwner(const std::string& path, uint32_t uid, uint32_t gid, int* err_no) {
  if (Fails(Op::kSetOwner, path, err_no)) return 0;
  return base_.SetOwner(path, uid, gid, err_no);
}

int FaultPlatform::SetTimes(const std::string& path, int64_t atime, int64_t mtime,
                            int* err_no) {
  if (Fails(Op::kSetTimes, path, err_no)) return 0;
  return base_.SetTimes(path, atime, mtime, err_no);
}

int FaultPlatform::Remove(const std::string& path, int* err_no) {
  if (Fails(Op::kRemove, path, err_no)) return 0;
  return base_.Remove(path, err_no);
}

int FaultPlatform::Rename(const std::string& from, const std::string& to, int* err_no) {
  if (Fails(Op::kRename, from, err_no) || Fails(Op::kRename, to, err_no)) return 0;
  return base_.Rename(from, to, err_no);
}

int FaultPlatform::Link(const std::string& from, const std::string& to, int* err_no) {
  if (Fails(Op::kLink, from, err_no) || Fails(Op::kLink, to, err_no)) return 0;
  return base_.Link(from, to, err_no);
}

int FaultPlatform::MakeDir(const std::string& path, int* err_no) {
  if (Fails(Op::kMakeDir, path, err_no)) return 0;
  return base_.MakeDir(path, err_no);
}

int FaultPlatform::RemoveDir(const std::string& path, int* err_no) {
  if (Fails(Op::kRemoveDir, path, err_no)) return 0;
  return base_.RemoveDir(path, err_no);
}

int FaultPlatform::ListDir(const std::string& dir, std::vector<DirEntry>* out, int* err_no) {
  if (Fails(Op::kListDir, dir, err_no)) return 0;
  return base_.ListDir(dir, out, err_no);
}

int FaultPlatform::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                                 int* err_no) {
  if (Fails(Op::kOpenDirectory, path, err_no)) return 0;
  if (!base_.OpenDirectory(path, dir, err_no)) return 0;
  *dir = std::make_unique<FaultDirectory>(std::move(*dir), this, path);
  return 1;
}

int FaultPlatform::LocalTime(int64_t t, std::tm* out) {
  if (!has_local_offset_) return base_.LocalTime(t, out);
  // The shifted time is split as UTC, which keeps the result free of the host's time zone. With an
  // offset of 3600, t = 0 gives 01:00 on 1 January 1970.
  if (!base_.UtcTime(t + local_offset_, out)) return 0;
  out->tm_isdst = 0;
  return 1;
}

int64_t FaultPlatform::MakeLocalTime(std::tm* fields) {
  if (!has_local_offset_) return base_.MakeLocalTime(fields);
  // The reverse of LocalTime: the offset is taken off again. The call below then rewrites *fields
  // from the result, so the caller gets back fields that agree with the returned time; -1 means
  // that failed.
  int64_t t = CalendarToSeconds(*fields) - local_offset_;
  if (!LocalTime(t, fields)) return -1;
  return t;
}

int64_t FaultPlatform::Now() { return has_fixed_now_ ? fixed_now_ : base_.Now(); }

int FaultPlatform::RunCommand(const std::string& command_line, int* exit_code, int* err_no) {
  // Rules for commands are matched against the whole command line, arguments included.
  if (Fails(Op::kRunCommand, command_line, err_no)) return 0;
  return base_.RunCommand(command_line, exit_code, err_no);
}

void FaultPlatform::QuickExit(int status) {
  base_.QuickExit(status);
  std::_Exit(status);  // not reached: QuickExit does not return
}

void FaultPlatform::Exit(int status) {
  base_.Exit(status);
  std::_Exit(status);  // not reached: Exit does not return
}
