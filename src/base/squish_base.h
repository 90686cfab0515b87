#ifndef SULVEX_BASE_SQUISH_BASE_H_
#define SULVEX_BASE_SQUISH_BASE_H_

// SQUISH: Squish ("$" names) and JAM ("@" names) areas through the storage layer (msgapi).
// The base is validated (and possibly created) by Set, opened by Open for each use. Messages
// are numbered as the area numbers them; after a deletion Next tries the same number again,
// and numbers that name no message are stepped over.

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "base/msg_base.h"
#include "core/write_barrier.h"
#include "msgapi/msgapi.h"

// A new message written to an area waits in memory for the write barrier (or for more
// than kSquishPendingBytes to gather), which stores all that waits under one lock of the area
// (MsgArea::StoreNewMsgs): the same bytes as storing each at once, with a few system calls
// for the whole run instead of a dozen for each. Until then nothing of it is on disk, and
// nothing it was copied from is removed (removals wait for the barrier).
inline constexpr size_t kSquishPendingBytes = 1u << 20;

// Close keeps the area open, and what waits waiting: the next Open of the base uses it again
// (a Move or Copy opens and closes its destination for every message) once the area's files
// were found to be still the ones its name leads to (MsgArea::SameFiles); else it opens the
// area again. What another program stored meanwhile is read (MsgArea::Revalidate) before
// the base reads the area or changes a message in it; a store reads it again under the
// area's lock anyway, after the same check of the files. A kept area is
// really closed when another base object opens the same area (after what waits for it was
// stored), when more than kSquishKeptAreas are kept (the one kept longest goes first), and
// at Reset or destruction.
inline constexpr size_t kSquishKeptAreas = 4;

class SQUISH final : public MSGBASE, public BarrierMember {
 public:
  // kind: '$' (Squish) or '@' (JAM).
  explicit SQUISH(char kind) : kind_(kind) {}
  ~SQUISH() override;
  SQUISH(const SQUISH&) = delete;
  SQUISH& operator=(const SQUISH&) = delete;

  int Rewind() override;
  int Set(const std::string& name, int purpose) override;
  int Next() override;
  int ReadMsg(cMSG* msg, int* err_no) override;
  // Without the trace, a message the storage can show in place is filled at Settle: its
  // handle stays open until then or the base's next call.
  int ReadMsgDeferred(cMSG* msg, int* err_no) override;
  // Refused once the current message was deleted (its number names the next one then).
  int WriteOneMsg(cMSG* msg) override;
  int DeleteMsg() override;
  int WriteNewMsg(cMSG* msg) override { return WriteMsgAs(msg, 0); }
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRaw() override { return nullptr; }
  int WriteRaw(const RawMsg&) override { return 0; }
  // Kills the message the last WriteNewMsg stored (found by its id).
  int DeleteNewMsg() override;
  // "name#visits(number)", e.g. "$/mail/net#3(5)".
  std::string MsgName() override;
  std::string BaseName() override { return name_; }
  int Renumber() override { return 1; }
  int CanWrite() override { return 1; }
  int CanScan() override { return 1; }
  int Open() override;
  int Close() override;

  // The storage type: 0x102 for Squish, 0x108 for JAM.
  int AreaType() const;

  // BarrierMember: stores the messages that wait; no removal waits here.
  int SyncWrites() override;
  int FinishRemovals(bool) override { return 1; }

  // Packed dates (date word, time word) in local time; 0/0 means none. Exposed for tests.
  static void PackDate(int64_t t, uint16_t* date, uint16_t* time);
  static int64_t UnpackDate(uint16_t date, uint16_t time);

 private:
  // Writes msg as message n (0: a new one). 1, or 0.
  int WriteMsgAs(cMSG* msg, uint32_t n);
  // Records the storage layer's error code as the failure reason.
  void Fail();
  // Builds the stored header of msg.
  static void BuildHeader(const cMSG& msg, XMSG* x);
  // Makes *text the text followed by the trailer (in text_buf_) and the trailer empty; nothing
  // when the trailer is empty.
  void JoinTrailer(const char** text, uint32_t* text_len, const char* trailer,
                   uint32_t* trailer_len);

  // Fills msg (reset) from the open message m and closes m: the rest of ReadMsg. 1, or 0
  // after the failure line.
  int FillFrom(cMSG* msg, MsgHandle* m);
  // 0 with the reason, for a write or a deletion of the message DeleteMsg took out.
  int RefuseDeleted();
  // cMSG::Settle of a message that ReadMsgDeferred left pending in held_.
  static void SettleHeld(cMSG* msg, void* self, size_t serial);

  // Forgets the message Next left open, and the one a pending record waits for.
  void DropProbe() {
    probe_.reset();
    held_.reset();
  }
  // The area as the callers may use it: null while the base is closed (also when it keeps
  // the area open).
  MsgArea* Area() const { return open_ ? area_.get() : nullptr; }
  // The same, brought up to date first when it was kept (MsgArea::Revalidate; opened again
  // when that fails, null after the error line when that fails too).
  MsgArea* Current();
  // Opens area_ from the name; 1, or 0 after the error line.
  int OpenArea();
  // Before a store of what waits: the files replaced since the area was opened (a packer)
  // are opened again. 1 when area_ is there to store into.
  int AreaForStore();
  // Every base object that holds an area, in the order they opened it.
  static std::vector<SQUISH*>& Holders();
  void LeaveHolders();
  // Opens the area's files into area_: 1, or 0 after the failure line.
  int OpenAreaFiles();
  // Other base objects that keep this base's area (closed, area open) store what waits for
  // it and let it go.
  void ReleaseOthers();
  // Whether new messages wait for this base's area, here or in another base object.
  bool PendingForArea() const;
  // Stores what waits for this kept area and closes it.
  void Release();
  // Stores the messages that wait. 1, or 0 after the failure line (they are dropped: what
  // they were copied from stays, as the barrier's failure undoes its removals).
  int StorePending();
  void CloseArea();

  std::unique_ptr<MsgArea> area_;  // open while the base is, and while it keeps it
  bool open_ = false;              // between Open and Close
  bool unread_ = false;            // kept and used again without reading what others changed
  // The message Next found, still open for ReadMsg of the same number (dropped before any
  // change of the area).
  std::unique_ptr<MsgHandle> probe_;
  uint32_t probe_num_ = 0;
  std::unique_ptr<MsgHandle> held_;  // the message a pending record waits for
  size_t held_serial_ = 0;  // counts the records left pending, to tell the last one
  std::string ctrl_buf_, text_buf_;  // reused from message to message
  std::string name_;  // the whole name, prefix included; empty when unbound
  uint32_t msg_num_ = 0;
  uint32_t visits_ = 0;
  int just_deleted_ = 0;
  uint32_t new_uid_ = 0;  // id of the message the last WriteNewMsg stored; 0: none
  bool new_pending_ = false;  // that message still waits (the last of pending_)
  std::vector<NewMsg> pending_;  // new messages not stored yet
  size_t pending_bytes_ = 0;
  std::vector<uint32_t> pending_uids_;
  bool store_failed_ = false;  // a store outside the barrier failed (the barrier fails)
  char kind_;
};

#endif  // SULVEX_BASE_SQUISH_BASE_H_
