#ifndef SULVEX_MSGAPI_JAM_STORE_H_
#define SULVEX_MSGAPI_JAM_STORE_H_

// The files of one open JAM area and every change made to them.
//
// Every change is made under the lock of byte 0 of .jhr, after the area was read again if
// another program changed it meanwhile. A message is stored text first, then its header, then
// the index record that makes it visible (each synced before the next), so that a failure or
// a crash leaves the area as it was or with the message complete. Deleting sets MSG_DELETED
// and TxtLen 0 in the header and keeps the index record pointing at it (readers of the area
// trip over an index record of 0xFFFFFFFF). Everything read from the files is checked against
// their sizes before use.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "msgapi/jam_convert.h"
#include "msgapi/jam_format.h"

namespace jam {

// Reads a file through a window of its bytes, so that walking headers or texts in file order
// costs few system calls. Invalidate after writing.
class WindowReader {
 public:
  void Reset(File* f) {
    file_ = f;
    Invalidate();
  }
  void Invalidate() { have_ = 0; }
  // Reads exactly n bytes at off. 1, or 0 when the file has fewer.
  int ReadAt(uint64_t off, size_t n, char* out);
  // The n bytes at off in the window (valid until the next call or Invalidate), or null when
  // the file has fewer or they are too many for the window.
  const char* View(uint64_t off, size_t n);

 private:
  // Reads the window from off on. 1 when it holds at least n bytes.
  int Fill(uint64_t off, size_t n);
  File* file_ = nullptr;
  std::unique_ptr<char[]> buf_;  // allocated on first use, never cleared
  size_t have_ = 0;              // bytes of the file in buf_, from buf_off_
  uint64_t buf_off_ = 0;
};

class Store {
 public:
  // Opens (MSGAREA_NORMAL, or creates with MSGAREA_CREATE / MSGAREA_CRIFNEC) the area `name`
  // (the path without extension). Null with *err set.
  static std::shared_ptr<Store> Open(const std::string& name, int mode, int type,
                                     uint16_t* err);
  // The local wall-clock time as seconds, the form of JAM dates.
  static uint32_t NowLocal();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  AreaKind kind() const { return kind_; }
  bool read_only() const { return read_only_; }
  // Live (not deleted) messages, numbered 1..NumLive() in index order.
  uint32_t NumLive() const { return static_cast<uint32_t>(live_.size()); }
  // Index position of live message n (1-based; n in range).
  uint32_t PosOf(uint32_t n) const { return live_[n - 1]; }
  uint32_t HdrOffsetAt(uint32_t pos) const { return hdr_offsets_[pos]; }
  // The JAM message number of index position pos: what MSGAPI calls its UMSGID. It never
  // changes and is never given again.
  uint32_t UidAt(uint32_t pos) const { return base_.base_msg_num + pos; }

  // Reads the header and the subfields' bytes (into *raw) of the message at index position
  // pos, and checks that the subfields hold together and the text lies in .jdt. 1, or 0 with
  // *err (MERR_BADF: damaged, MERR_NOENT: deleted meanwhile).
  int ReadHeader(uint32_t pos, MsgHeader* h, std::string* raw, uint16_t* err);
  // Copies up to len bytes of the message's text, from its byte `from` on, to out; *got is
  // how many. 1, or 0 with *err (MERR_BADF when the text lies beyond the end of .jdt).
  int ReadText(const MsgHeader& h, uint32_t from, uint32_t len, char* out, uint32_t* got,
               uint16_t* err);
  // The message's whole text in the read window of .jdt (valid until the next read of the
  // area), or null when it cannot be had so: ReadText then copies it or says why not.
  const char* ViewText(const MsgHeader& h);

  // Whether the three files are still the ones their names lead to, with the area read again
  // when another program changed it (MsgArea::Revalidate). 1, or 0.
  int Revalidate();
  // The files part of it alone.
  int SameFiles();

  // Stores a new message at the end. 1, or 0 with *err.
  int Append(StoredMsg* m, uint16_t* err);
  // Stores ms[0, n) as new messages at the end, under one lock, leaving the files as n
  // Appends would: the texts in one write and a sync, the headers and the counters in one
  // write each and a sync, the index records in one write and a sync. 1 (all stored), or 0
  // with *err and the area as before.
  int AppendAll(StoredMsg* ms, size_t n, uint16_t* err);
  // Stores m as the new version of the message at index position pos, whose header was at
  // hdr_offset when it was read; the message keeps its number. 1, or 0 with *err.
  int Replace(uint32_t pos, uint32_t hdr_offset, StoredMsg* m, uint16_t* err);
  // Deletes the message at index position pos (header at hdr_offset). 1, or 0 with *err.
  int Kill(uint32_t pos, uint32_t hdr_offset, uint16_t* err);

 private:
  Store() = default;
  int OpenFiles(uint16_t* err);
  static int Create(const std::string& name, uint16_t* err);
  // Reads the base header and the index and finds the live messages.
  int Load(uint16_t* err);
  // Under the lock: reads the area again when another program changed it.
  int Refresh(uint16_t* err);
  int Lock(uint16_t* err);
  void Unlock();
  int CheckWritable(uint16_t* err);
  // 1 when the header and the text of the area's last message end within .jhr and .jdt. A
  // file cut shorter (a crash of another program, a bad copy) would give the header or text
  // written next to the messages cut off: nothing is written into such an area (MERR_BADF).
  int NotCut(uint16_t* err);
  // Checks, under the lock, that pos still holds the header at hdr_offset and it is live.
  int StillThere(uint32_t pos, uint32_t hdr_offset, uint16_t* err);
  // Writes text and header at the ends of .jdt and .jhr, and the counters for `active_after`
  // live messages, synced. Sets *hdr_off. On failure the files are as before.
  int WriteData(StoredMsg* m, uint32_t active_after, uint32_t* hdr_off, uint16_t* err);
  int WriteIndexRecord(uint32_t pos, const IndexRecord& r, uint16_t* err);
  int MarkDeleted(uint32_t hdr_off, uint16_t* err);
  // Bumps ModCounter (by `changes`) and writes it with ActiveMsgs = active (not synced). 1,
  // or 0.
  int PutCounters(uint32_t active, uint32_t changes = 1);
  // Truncates .jdt and .jhr back to the sizes they had before a failed change and puts the
  // counters back.
  void RollBack(uint64_t jdt_size, uint64_t jhr_size, const BaseHeader& before);

  std::string name_, jhr_path_, jdt_path_, jdx_path_;
  AreaKind kind_ = AreaKind::kNet;
  bool read_only_ = false;
  std::unique_ptr<File> jhr_, jdt_, jdx_;
  FileId jhr_id_, jdt_id_, jdx_id_;  // the files opened under the paths
  WindowReader jhr_reader_, jdt_reader_;
  uint64_t jhr_size_ = 0, jdt_size_ = 0, jdx_size_ = 0;
  uint64_t text_end_ = 0;     // where the text of the last message read by Load ends
  bool header_cut_ = false;   // that message's header runs past the end of .jhr
  BaseHeader base_;
  std::vector<uint32_t> hdr_offsets_;  // per index record
  std::vector<uint32_t> live_;         // index positions of the live messages
  std::string hdr_buf_;  // the header being written, kept for the next one
  std::string text_buf_, idx_buf_;  // AppendAll's texts and index records
  std::vector<uint32_t> offsets_buf_;  // AppendAll's header offsets
  // A header counted live by ActiveMsgs turned out deleted: read every header next time.
  bool count_wrong_ = false;
};

}  // namespace jam

#endif  // SULVEX_MSGAPI_JAM_STORE_H_
