#ifndef SULVEX_BASE_PKT_DIR_BASE_H_
#define SULVEX_BASE_PKT_DIR_BASE_H_

// PKTBASE: a directory of packets (a mailer's inbound, say) read like a message base. The
// packets are taken one after another, their messages offered like those of any base. Messages
// can be deleted: the packet is rewritten without them when the scan leaves it (a packet left
// without messages is removed). Nothing can be written into such a base.
//
// Name: "#path" or "##path" (no password check), each optionally followed by "!" and a sender
// mask ("*" when absent). A path naming a regular file scans that one packet.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "msg/ftn_addr.h"
#include "pkt/pkt_file_bytes.h"

class PKTBASE final : public MSGBASE {
 public:
  PKTBASE() = default;
  ~PKTBASE() override;
  PKTBASE(const PKTBASE&) = delete;
  PKTBASE& operator=(const PKTBASE&) = delete;

  int Rewind() override;
  int Set(const std::string& name, int purpose) override;
  int Next() override;
  // The body is shown in the packet's room (see MSGBASE::ReadMsg).
  int ReadMsg(cMSG* msg, int* err_no) override;
  // The text is parsed at Settle (before the base's next call: see MSGBASE).
  int ReadMsgDeferred(cMSG* msg, int* err_no) override;
  int WriteOneMsg(cMSG*) override { return 0; }
  // Marks the current message deleted; it leaves the packet when the scan leaves the packet.
  int DeleteMsg() override;
  int WriteNewMsg(cMSG*) override { return 0; }
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRaw() override { return nullptr; }
  int WriteRaw(const RawMsg&) override { return 0; }
  int DeleteNewMsg() override { return 0; }
  // "#" packet path ":" message number.
  std::string MsgName() override;
  // "#" ("##" without password check), the directory (or the single packet), "!" mask.
  std::string BaseName() override;
  int Renumber() override { return 1; }
  // Never a destination: Set refuses the purpose of writing, so the configuration reports
  // the name as invalid before this is asked.
  int CanWrite() override { return 0; }
  int CanScan() override { return 1; }
  int Open() override { return 1; }
  // Leaves the current packet (applying its deletions). 1, or 0 when the rewrite failed.
  int Close() override {
    ++calls_;
    return ClosePacket();
  }

 private:
  // Opens packet_path_ for reading. 1 also when the packet is skipped (damaged header,
  // foreign sender, wrong password: then no packet is open); 0 on a failure that ends the scan.
  int OpenPacket();
  // Leaves the open packet: removed when every message read was deleted, rewritten without
  // the deleted ones when some were, else left as it is. 1, or 0 when that failed.
  int ClosePacket();
  // cMSG::Settle of a record ReadMsgDeferred left pending: its text parsed where it lies.
  static void SettleText(cMSG* msg, void* self, size_t call);
  // Forgets the open packet without applying its deletions.
  void DropPacket();
  // Writes the packet without the deleted messages under a temporary name and renames it
  // over the packet. 1, or 0 with the packet unchanged.
  int RewritePacket();
  // The next "*.pkt" entry of the listing, as a path in packet_path_. False at the end.
  bool NextListedPacket();

  FtnAddr mask_;             // the sender mask
  std::string mask_text_;    // the mask as written in the name
  std::string dir_;          // the directory of packets, no trailing '/'; empty for one packet
  std::string packet_path_;  // the current packet (or the single packet of the name)
  bool single_ = false;      // the name gave one packet, not a directory
  bool single_done_ = false; // the single packet was taken since Rewind
  bool no_password_check_ = false;
  bool bound_ = false;
  // Counts the calls that may move the packet's room (a record pending since an earlier call
  // is not settled from it), and where the message and the text of the record left pending
  // lie.
  size_t calls_ = 0;
  size_t msg_begin_ = 0;
  size_t text_begin_ = 0;
  size_t text_end_ = 0;

  // The open packet, held in memory: its bytes, where the reading stands, and for each
  // message read (numbered from 1) where it begins and ends and whether it stays.
  bool open_ = false;
  bool damaged_ = false;  // a message could not be read: the packet is left as it is
  PktFileBytes bytes_;
  size_t pos_ = 0;
  uint32_t current_ = 0;  // current message number in the packet
  struct Span {
    size_t begin;
    size_t end;
    bool keep;
  };
  std::vector<Span> read_;  // read_[n - 1] for message n; its size is the highest number read

  // The listing of the directory and the next entry to look at.
  bool listing_open_ = false;
  std::vector<std::string> listing_;
  size_t listing_next_ = 0;
};

#endif  // SULVEX_BASE_PKT_DIR_BASE_H_
