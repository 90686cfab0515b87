#ifndef SULVEX_BASE_MSG_DIR_BASE_H_
#define SULVEX_BASE_MSG_DIR_BASE_H_

// MSGASMSG: a directory of *.MSG files, one FTS-0001 stored message per file, named by its
// decimal number. Names are matched ignoring case and each file is opened under the name the
// directory listing gave; new files are written as "N.msg". A new file gets its name only
// once complete, and a rewritten one replaces the old by an atomic rename, so a failed write
// leaves the old file (or no new one), never a partial one. New files are made durable in
// groups (core/write_barrier.h): a message removed meanwhile waits for the barrier (under its
// name, or aside under a hidden one where the directory might refuse the removal).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "base/msg_table.h"
#include "core/platform.h"
#include "core/write_barrier.h"

class MSGASMSG final : public MSGBASE, private BarrierMember {
 public:
  MSGASMSG() = default;
  ~MSGASMSG() override;
  MSGASMSG(const MSGASMSG&) = delete;
  MSGASMSG& operator=(const MSGASMSG&) = delete;

  int Rewind() override;
  int Set(const std::string& name, int purpose) override;
  int Next() override;
  int ReadMsg(cMSG* msg, int* err_no) override;
  int WriteOneMsg(cMSG* msg) override;
  int DeleteMsg() override;
  int WriteNewMsg(cMSG* msg) override;
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRaw() override;
  int WriteRaw(const RawMsg& raw) override;
  int DeleteNewMsg() override;
  // The path of the current message's file ("dir/N.msg" as the directory holds it).
  std::string MsgName() override;
  // The directory, with its trailing '/'.
  std::string BaseName() override;
  int Renumber() override;
  int CanWrite() override { return 1; }
  int CanScan() override { return 1; }
  // Also removes the temporary files that an earlier run left behind when it was killed in a
  // write (once per binding): all of them when this run holds the semaphore, else those older
  // than an hour, which no live writer can still be using. The listing that finds them is
  // kept for the Rewind or the new number that follows.
  int Open() override;
  int Close() override { return 1; }

  // Tests and diagnostics: the current number (0 when none) and the highest number known.
  uint32_t Current() const { return current_; }
  uint32_t Highest() const { return highest_; }

 private:
  // The directory, held open while the object is bound; null after the failure is recorded.
  Directory* Dir(int* err_no = nullptr);
  // The file name (without directory) of number n: the listed name when the table knows n,
  // else "N.msg".
  std::string FileName(uint32_t n) const;
  // Appends FileName(n) to *out.
  void AppendFileName(uint32_t n, std::string* out) const;
  std::string FilePath(uint32_t n) const { return dir_ + FileName(n); }
  // Index of n in the table, or -1.
  long Find(uint32_t n) const;
  // Records n as present with the given name form; highest_ follows.
  void Enter(uint32_t n, uint8_t form);
  enum class ListPurpose {
    kScan,   // Rewind: trace lines
    kWrite,  // the first new number
    kOpen,   // Open: also the sweep; silent but for it, and dropped (0) where a line is due
  };
  // Reads the directory into the table, giving back messages that a run left aside. 1, or 0
  // after the error line.
  int List(ListPurpose purpose);
  // A number of the computed form and the name the listing gave for it.
  struct ListedName {
    uint32_t number;
    std::string name;
  };
  // The listed name of a number whose entry has the computed form.
  const std::string& ListedNameOf(uint32_t n) const;
  // Whether the current message was removed in this run (its file may still wait for the
  // barrier under its name): *err_no is then ENOENT, what reading or rewriting it meets.
  bool RemovedInThisRun(int* err_no) const;
  // Whether number n is in use: in the table, or as "N.MSG" made since the listing.
  bool Taken(uint32_t n);
  // Whether a file of number n exists in any letter case ("N.msg" ... "N.MSG").
  bool TakenInAnyCase(uint32_t n);
  // The first free number above `after`; when none fits in 32 bits, the lowest free number
  // above 0. 0 only when the base is full.
  uint32_t FreeNumber(uint32_t after);
  // Writes bytes to the file `name` (replacing it) through a temporary file in the same
  // directory, synced first, that takes the old file's owner, group and mode. A file the user
  // may not write is refused. 1, or 0 with nothing changed under name.
  int WriteFileSafely(const std::string& name, const std::string& bytes);
  // Stores bytes as a new message file under the first free number, never replacing a file
  // that another program made meanwhile; the number is recorded. 1, or 0 with nothing stored
  // (or, when the barrier this write ran failed, stored but reported as a failure).
  int WriteNewFile(const std::string& bytes);
  // The sweep of Open, by a listing of its own.
  void RemoveLeftoverTempFiles();
  // Removes those of the temporary files found that no live writer can be using, each with
  // its line.
  void RemoveTempFiles(const std::vector<std::string>& found);
  // Where the directory gives no names to unnamed files: bytes written to a temporary file
  // (synced) and renamed to "n.msg" unless n is taken. True when stored.
  bool PutInPlaceByRename(const std::string& bytes, uint32_t n, int* err_no);
  // Builds the whole stored form of msg (header and text).
  static void BuildFile(cMSG* msg, std::string* out);

  // BarrierMember: new files are made durable together (one barrier for the file system),
  // then the messages removed meanwhile go, or come back when the barrier failed.
  int SyncWrites() override;
  int FinishRemovals(bool synced) override;
  // Gives the file kept as `aside` the name `name` (or a new number when name is taken).
  int GiveBack(const std::string& aside, const std::string& name);
  // A file left aside by a run that ended before its barrier comes back.
  void RestoreLeftover(const std::string& aside);

  // A message removed while writes waited for the barrier.
  struct Kept {
    uint32_t number;
    std::string name;   // its name in the directory
    std::string aside;  // the name it is kept under until the barrier; empty: in place
  };

  bool bound_ = false;
  bool listed_ = false;   // the table holds the directory's listing
  std::string dir_;       // the directory, ending with '/'
  std::unique_ptr<Directory> dir_handle_;
  Platform* dir_os_ = nullptr;  // the platform that opened dir_handle_
  uint32_t current_ = 0;  // current message number; 0 when none
  uint32_t highest_ = 0;  // highest number seen by Rewind or used by a write
  MsgTable table_;
  std::vector<ListedName> listed_names_;  // sorted by number; the computed forms only
  uint32_t last_new_ = 0;     // the number the last new message got; 0 when none
  bool swept_ = false;        // Open removed the leftover temporary files
  bool open_listing_ = false;  // the table is the listing Open took, unchanged since
  int64_t open_listed_at_ = 0;  // MonotonicMillis of that listing
  size_t cursor_ = 0;         // index of current_ in table_ when it is there
  std::string buf_;           // reused read buffer
  std::string write_buf_;     // reused buffer of WriteNewMsg
  bool synced_pending_ = false;  // new files wait for the barrier
  std::vector<Kept> kept_;       // removals that wait for the barrier
};

#endif  // SULVEX_BASE_MSG_DIR_BASE_H_
