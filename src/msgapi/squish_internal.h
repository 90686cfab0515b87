#ifndef SULVEX_MSGAPI_SQUISH_INTERNAL_H_
#define SULVEX_MSGAPI_SQUISH_INTERNAL_H_

// The Squish area and message handle behind the interface (shared by squish_area.cc and
// squish_msg.cc only).
//
// Every change is made under the write lock on byte 0 of the .sqd file, after the base header
// was read again, in this order: the frame's bytes (beyond the end of data, or in a frame no
// chain leads to any more), the index record (beyond the message count, or replacing one record
// in one write), a sync of both files, then the base header, which makes the change visible,
// and a sync. A crash leaves the area as it was, or with the whole message; at worst a frame
// link that a later walk does not follow, never an index entry pointing at unwritten bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_format.h"

class SquishMsg;

class SquishArea final : public MsgArea {
 public:
  // Opens or creates the area (MsgOpenArea). Null with MsgApiErr set.
  static std::unique_ptr<SquishArea> Open(const std::string& name, int mode);
  ~SquishArea() override;

  int CloseArea() override;
  std::unique_ptr<MsgHandle> OpenMsg(int mode, uint32_t n) override;
  int KillMsg(uint32_t n) override;
  uint32_t HighMsg() const override { return hdr_.high_msg; }
  uint32_t NumMsg() const override { return hdr_.num_msg; }
  // Under one lock, the messages that go at the end of data one after another: all their
  // frames in one write, one sync, their index records in one write, a sync, the header and a
  // sync, as the store of one message (what is left on disk is what storing them one by one
  // leaves). A message that goes into a free frame is stored alone.
  size_t StoreNewMsgs(const NewMsg* msgs, size_t n, uint32_t* uids) override;
  // Both files still the ones their names lead to; the header read again, the index too when
  // the header changed.
  int Revalidate() override;
  int SameFiles() override;

 private:
  friend class SquishMsg;
  SquishArea() = default;

  // Takes the lock, reads the header again (and the index when another program changed the
  // area). 1, or 0 with MsgApiErr set (MERR_SHARE: the lock is held elsewhere).
  int BeginChange();
  void EndChange();
  // Reads and checks the base header and loads the index. 1, or 0 with MsgApiErr set.
  int LoadHeader();
  int LoadIndex();
  // Reads exactly n bytes of the .sqd at off (through the read window). 1, or 0.
  int ReadData(uint64_t off, size_t n, char* out);
  // The n bytes of the .sqd at off inside the read window (valid until the next read or write
  // of the area), or null when they are not there to be had (past the end, too many, or a
  // change in progress).
  const char* ViewData(uint64_t off, size_t n);
  int WriteData(uint64_t off, const char* data, size_t n);
  int ReadFrameHeader(uint32_t ofs, sq::FrameHeader* fh);
  int WriteFrameHeader(uint32_t ofs, const sq::FrameHeader& fh);
  int WriteBaseHeader();
  int WriteIndexRecords(uint32_t first, uint32_t count);
  // The size of the .sqd file, asked again.
  int64_t DataFileSize();
  // Checks a frame header read at ofs as a message frame of this area; MsgApiErr on failure.
  int CheckMessageFrame(uint32_t ofs, const sq::FrameHeader& fh);
  // Where a new frame goes.
  struct Room {
    enum Kind { kEnd, kFreeHead, kFreeTail } kind = kEnd;
    uint32_t ofs = 0;
    uint32_t frame_length = 0;
    sq::FrameHeader free_fh;  // the free frame's header as found (not kEnd)
  };
  // Finds room for a frame of `total` bytes after its header: the free frame at the head or
  // the tail of the free chain when it is big enough, else the end of data. Writes nothing.
  // 0 with MsgApiErr when the area would pass 4 GB.
  int AllocateFrame(uint64_t total, Room* room);
  // Whether the free frame at the head (tail 0) or the tail of the free chain, *ofs, holds
  // together so that it may be taken (*fh: its header).
  int FreeEnd(int tail, uint32_t* ofs, sq::FrameHeader* fh);
  // Stores the longest run at the start of msgs[0, n) that goes at the end of data (see
  // StoreNewMsgs): how many, 0 when the first does not go there, -1 with MsgApiErr set.
  long StoreRun(const NewMsg* msgs, size_t n, uint32_t* uids);
  // Changes hdr_ so that the room is no longer free (end of data, free chain ends).
  void TakeRoom(const Room& room);
  // Sets right the links at both ends of both chains that a change stopped midway (a crash,
  // a failed write) may have left: the only links a new message changes after its header was
  // written. 1, or 0 with MsgApiErr set when a write fails.
  int Repair();
  // Finishes a deletion that stopped while or after the index was shifted: the frame the index
  // no longer names leaves the message chain for the free chain, the header counts the rest.
  int FinishStoppedKill();
  // Sets prev's forward link to ofs (when prev is a message frame that points elsewhere).
  int LinkAfter(uint32_t prev, uint32_t ofs);
  // After a free frame at a chain end was taken: its neighbour becomes that end.
  int DetachFreeNeighbour(const Room& room);
  // Puts the frame at ofs (header fh) on the tail of the free chain (frame and neighbours
  // written, hdr_ changed).
  int FreeFrame(uint32_t ofs, sq::FrameHeader fh);
  // Stores a whole message (frame bytes, then the commit): new at the end of the index when
  // replace_uid is 0, else in place of the message with that id, which it keeps. The XMSG is
  // stored with its id and MSGUID. *out_ofs, *out_uid: where and under which id.
  int StoreMessage(uint32_t replace_uid, const XMSG& x, const char* ctrl, uint32_t ctrllen,
                   const char* text, uint32_t textlen, uint32_t totlen, uint32_t* out_ofs,
                   uint32_t* out_uid);
  // Logs a refusal at level 100 ("Squish area 'name': ..." with the reason).
  void Refuse(const std::string& what, uint16_t code) const;
  // Syncs both files; MERR_NODS on failure.
  int SyncFiles();

  std::string name_;
  std::string sqd_path_, sqi_path_;  // as opened
  FileId sqd_id_, sqi_id_;           // the files opened under them
  std::unique_ptr<File> sqd_;
  std::unique_ptr<File> sqi_;
  bool read_only_ = false;
  bool locked_ = false;
  bool clean_ = false;  // our last change ran to its end (nothing for Repair to do)
  bool stopped_kill_ = false;  // LoadIndex dropped the record such a deletion left over
  sq::BaseHeader hdr_;
  std::vector<sq::IndexRecord> idx_;  // hdr_.num_msg records
  int64_t sqd_size_ = 0;              // as last seen
  int open_msgs_ = 0;
  // The read window: bytes [win_off_, win_off_ + win_.size()) of the .sqd file.
  std::string win_;
  uint64_t win_off_ = 0;
  size_t win_fill_ = 0;  // bytes the last refill asked for
  std::string run_buf_;  // the frames of the last run stored (kept for its capacity)
};

#endif  // SULVEX_MSGAPI_SQUISH_INTERNAL_H_
