#ifndef SULVEX_OUTBOUND_PKT_H_
#define SULVEX_OUTBOUND_PKT_H_

// PKT: one destination in the outbound. It writes a message into the destination's packet
// (and its attached files into the flow file) under the destination's busy flag, or makes a
// poll. Calling order: SetAddress, then Poll or Open/Save, then Close (or destruction).
//
// A packet in the outbound is always whole: a write that fails after the packet was opened
// takes the packet back to what it was (an existing one to its old size, header and
// terminator; a new one is removed). A message is written with its flow-file lines or not at
// all: when the flow file cannot be written, the message leaves the packet again.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "msg/ftn_addr.h"

class cMSG;

enum class PktResult : int {
  Busy = 0,      // the busy flag exists or cannot be made; nothing written
  NullSize = 1,  // the packet exists with size 0 and AddToNullPkt is off; nothing written
  Error = 2,     // no destination, or a file could not be created, opened, positioned, written
  LoError = 3,   // the flow file for the attached files could not be read or written
  Done = 4,      // written (Open: an existing packet is open)
  Created = 5,   // Open only: a new packet is open
  Invalid = 6,   // the packet exists but is no whole packet (1 to 59 bytes, a broken header,
                 // or no terminator at its end); nothing written
};

// The full name of the packet PKT::Open chose last (outbound unpacking keeps bundle names
// here too).
std::string& CurrentPacketPath();

// By default every Save makes the packet (and flow file) durable before it returns, since the
// caller may delete the message's original at once. A caller that syncs in groups defers it
// and calls SyncWrittenPackets before it deletes any original.
void SetPacketSyncDeferred(bool deferred);
// Makes every packet written since the last call durable, after writing the messages gathered
// for them (see PKT::SetKeepOpen). 1, or 0 when one failed (err_no); *reported is then true
// when every failure was a gathered write whose line is written already.
int SyncWrittenPackets(int* err_no = nullptr, bool* reported = nullptr);
// Writes every gathered message into its packet: 1, or 0 when a write failed (its line written).
int WriteGatheredPackets();
// Whether a gathered write failed since the last SyncWrittenPackets and took messages saved
// before back out of their packet: the caller must not go on as if they were routed (the
// next sync fails, so that a barrier gives them back to their base).
bool GatheredWriteFailed();
// A new run: forgets such a failure and the packets listed for the next sync.
void ForgetPacketWrites();

class PKT {
 public:
  PKT();
  ~PKT();
  PKT(const PKT&) = delete;
  PKT& operator=(const PKT&) = delete;

  // Closes, then takes the destination. 0 (no destination kept) when addr has no part set or
  // carries a mark other than unset.
  int SetAddress(const FtnAddr& addr);
  // Closes the packet file, removes the busy flag this object made, forgets the destination.
  int Close();
  // 1 when the object holds the destination's busy flag afterwards; 0 when it is busy or the
  // flag cannot be made.
  int CreateBusyFlag();
  // Creates (or keeps) the flavour's flow file as a poll: Busy, Error or Done.
  PktResult Poll(int flavour);
  // Opens the packet of flavour 0..3, or a new one in the APKT directory (kind 4): Busy,
  // NullSize, Error, Created, Done (an existing packet, positioned at its start), Invalid.
  PktResult Open(int kind);
  // Writes msg into the destination's packet of flavour. `attached` holds the full paths of
  // the files msg has attached (the caller resolves the subject's names); they go into the
  // flow file when msg carries Att. Busy, NullSize, Error, LoError, Done or Invalid; the
  // object is closed afterwards whatever the result.
  PktResult Save(cMSG* msg, int flavour, const std::vector<std::string>& attached);

  // With keep on, a Save that wrote a message without attached files leaves the packet open and
  // the busy flag held, and the next Save to the same destination and flavour appends to it at
  // once: what a run of consecutive messages to one node costs is the writing alone. The
  // packet's bytes are the same as with one opening per message. Close releases both; the
  // caller must call it before anything else may want the destination (another program, a
  // poll) and at the end of its batch. Off by default.
  //
  // With keep on and the syncs deferred, such a Save only gathers the message in memory, and
  // one write takes the gathered messages into the packet: when they reach kGatherBytes, when
  // all destinations' together reach kGatherTotal, when the packet is let go (Close) and before
  // SyncWrittenPackets syncs anything, so that no message's original is deleted before its
  // bytes are in the packet. The packet on disk is whole at every moment; meanwhile the busy
  // flag keeps the mailer away. A gathered write that fails takes the packet back to what it
  // held before it and writes "Error routing message " + the name of its first message (see
  // SetMessageName) + " to " + the address, unless it was the Save of that message that failed
  // (Save then reports Error).
  void SetKeepOpen(bool keep) { keep_open_ = keep; }
  static constexpr size_t kGatherBytes = 32 * 1024;
  static constexpr size_t kGatherTotal = 1024 * 1024;
  // The name of the message the next Save writes, for the line of a gathered write that fails
  // later.
  void SetMessageName(const std::string& name) { next_name_ = name; }
  // Writes the gathered messages into the packet: 1, or 0 after the line.
  int WriteGathered() { return WriteGathered(true); }
  // True while this object holds the packet of addr and flavour open (after a kept Save).
  bool HoldsPacket(const FtnAddr& addr, int flavour) const;
  // True while this object holds some packet open (after a kept Save).
  bool Holding() const { return file_ && !busy_flag_.empty(); }

  // The system error number of the last failure (0 when none is known), for the caller's line.
  int err_no() const { return err_no_; }
  const FtnAddr& address() const { return addr_; }
  // The busy flag this object holds ("" when none).
  const std::string& busy_flag() const { return busy_flag_; }

 private:
  // Removes the busy flag (if held).
  void DropFlag();
  // Closes the packet file; with undo, first takes the packet back to its state at Open.
  void ClosePacket(bool undo);
  // Writes the bytes of msg; false after setting err_no_.
  bool WriteMessage(cMSG* msg, bool existing);
  // Lists the packet for the next SyncWrittenPackets (once between two of them).
  void ListUnsynced();
  // The flow-file lines of msg's attached files.
  void AddAttachLines(const cMSG& msg, const std::vector<std::string>& attached);
  // Save of msg into the packet held open, gathered (see SetKeepOpen).
  PktResult Gather(cMSG* msg);
  // Writes the gathered messages; on failure the packet is taken back and closed, the line
  // written when `report`. False after setting err_no_.
  bool WriteGathered(bool report);
  // Forgets the gathered messages.
  void DropGathered();
  // Empties gathered_, keeping the room of a few messages.
  void ClearGathered();
  // Enters or leaves the list of packets with gathered messages (and their byte count).
  void JoinGathering();
  void LeaveGathering();
  static constexpr size_t kGatherStart = 4096;  // room beyond a gathered message's body

  std::string busy_flag_;
  FtnAddr addr_;
  uint8_t kind_ = 0;
  std::unique_ptr<File> file_;
  // What Open found, to take the packet back on failure.
  std::string path_;
  bool made_new_ = false;   // the file did not exist before Open
  bool published_ = false;  // the new file has its name
  std::string temp_path_;   // the new file's name until it is whole
  uint64_t old_size_ = 0;
  uint64_t new_size_ = 0;      // the packet's size after the last message written
  std::string written_header_;  // the header the open packet holds, as written here
  uint64_t known_size_ = 0;     // the packet's size after the last whole write here
  bool size_known_ = false;     // known_size_ is to be recorded when the packet is let go
  uint64_t listed_round_ = 0;   // the SyncWrittenPackets round the packet was listed for
  bool keep_open_ = false;
  int err_no_ = 0;
  // Messages saved but not yet written: each whole, with its type word, no terminator.
  std::string gathered_;
  std::string gathered_header_;  // the header as the last gathered message had it written
  int64_t gathered_header_time_ = 0;  // the clock gathered_header_ was made for
  std::string gathered_name_;    // the name of the first gathered message
  size_t gathering_at_ = 0;      // 1 + the place in the list of gathering packets; 0: none
  std::string next_name_;
};

#endif  // SULVEX_OUTBOUND_PKT_H_
