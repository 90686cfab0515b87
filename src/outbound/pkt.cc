#include "outbound/pkt.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/path.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_file.h"
#include "outbound/outbound_name.h"
#include "pkt/passwords.h"
#include "pkt/pkt_format.h"
#include "pkt/pkt_reader.h"
#include "pkt/pkt_writer.h"

namespace {

bool g_sync_deferred = false;
// Counts the calls of SyncWrittenPackets, so that a packet kept open is listed as unsynced once
// between two of them, not for every message.
uint64_t g_sync_round = 1;

// The size this run left each packet at, to tell a packet nobody touched since.
std::unordered_map<std::string, uint64_t>& KnownSizes() {
  static std::unordered_map<std::string, uint64_t> sizes;
  return sizes;
}

std::unordered_set<std::string>& Unsynced() {
  static std::unordered_set<std::string> paths;
  return paths;
}

// The packets holding gathered messages (each knows its place), and how many bytes they
// gathered together.
std::vector<PKT*>& Gathering() {
  static std::vector<PKT*> pkts;
  return pkts;
}
size_t g_gathered_total = 0;
// A gathered write failed and took messages saved before out of their packet.
bool g_gather_failed = false;

// Reads exactly n bytes at offset.
bool ReadAt(File* f, int64_t offset, char* buf, size_t n, int* err_no) {
  size_t got = 0;
  while (got < n) {
    long r = f->ReadAt(buf + got, n - got, static_cast<uint64_t>(offset) + got, err_no);
    if (r <= 0) {
      if (r == 0 && err_no) *err_no = EIO;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(File* f, int64_t offset, const char* bytes, size_t n, int* err_no) {
  return f->WriteAt(bytes, n, static_cast<uint64_t>(offset), err_no);
}

}  // namespace

std::string& CurrentPacketPath() {
  static std::string path;
  return path;
}

void SetPacketSyncDeferred(bool deferred) { g_sync_deferred = deferred; }

int WriteGatheredPackets() {
  int ok = 1;
  while (!Gathering().empty()) {
    if (!Gathering().back()->WriteGathered()) ok = 0;  // leaves the list either way
  }
  return ok;
}

bool GatheredWriteFailed() { return g_gather_failed; }

void ForgetPacketWrites() {
  g_gather_failed = false;
  Unsynced().clear();
  ++g_sync_round;
}

int SyncWrittenPackets(int* err_no, bool* reported) {
  // The gathered messages first: what is synced below must hold them. A failed write has its
  // line, and the caller must not delete what it held.
  const bool gathered_ok = WriteGatheredPackets() && !g_gather_failed;
  g_gather_failed = false;
  if (reported) *reported = !gathered_ok;
  ++g_sync_round;
  int ok = gathered_ok ? 1 : 0;
  auto failed = [&](int e) {
    if (err_no) *err_no = e;
    if (reported) *reported = false;
    ok = 0;
  };
  // A few packets are synced one by one; many (a run routing to many nodes) with one barrier
  // for each file system holding them, instead of a sync per packet: the zone and point
  // directories of an outbound are mostly on one, and each barrier costs a journal commit.
  constexpr size_t kSyncOneByOne = 8;
  if (Unsynced().size() > kSyncOneByOne) {
    // The directories as views into the listed paths (which stay until the clear below): a
    // copy of each path's directory cost an allocation for every packet of the group.
    std::set<std::string_view> dirs;
    for (const std::string& path : Unsynced()) {
      const size_t slash = path.rfind('/');
      dirs.insert(slash == std::string::npos ? std::string_view()
                                             : std::string_view(path).substr(0, slash + 1));
    }
    std::unordered_set<uint64_t> synced;  // devices
    for (std::string_view dir : dirs) {
      const std::string name = dir.empty() ? std::string(".") : std::string(dir);
      FileStat st;
      if (Os().Stat(name, &st, nullptr) && st.dev != 0 && !synced.insert(st.dev).second) {
        continue;  // its file system had its barrier
      }
      std::unique_ptr<Directory> d;
      int e = 0;
      if (!Os().OpenDirectory(name, &d, &e) || !d->SyncAll(&e)) failed(e);
    }
    Unsynced().clear();
    return ok;
  }
  for (const std::string& path : Unsynced()) {
    std::unique_ptr<File> f;
    int e = 0;
    if (!Os().Open(path, OpenMode::kRead, &f, &e)) {
      if (e == ENOENT) continue;  // sent and removed by the mailer meanwhile
      failed(e);
      continue;
    }
    if (!f->Sync(&e)) failed(e);
  }
  Unsynced().clear();
  return ok;
}

PKT::PKT() = default;

PKT::~PKT() { Close(); }

int PKT::SetAddress(const FtnAddr& addr) {
  Close();
  if (!addr.IsSet() || addr.HasMarks()) return 0;
  addr_ = addr;
  return 1;
}

void PKT::DropFlag() {
  if (busy_flag_.empty()) return;
  DropBusyFlag(busy_flag_);
  busy_flag_.clear();
}

void PKT::ClosePacket(bool undo) {
  if (!file_) return;
  if (undo) DropGathered();
  // A failed write of the gathered messages took the packet back and closed it.
  if (!undo && !WriteGathered(true)) return;
  if (undo) {
    if (made_new_) {
      // Not named yet, only the temporary name goes; named already (a flow-file failure),
      // the name is ours.
      file_.reset();
      Os().Remove(published_ ? path_ : temp_path_, nullptr);
      KnownSizes().erase(path_);
      size_known_ = false;
      return;
    }
    // The old packet again: cut before its terminator, then extended by the two NUL bytes
    // that the extension gives; no byte is written, so this works on a full disk too.
    bool ok;
    if (old_size_ >= pkt::kMinPacketSize) {
      ok = file_->Truncate(old_size_ - pkt::kTerminatorSize, nullptr) &&
           file_->Truncate(old_size_, nullptr);
    } else {
      ok = file_->Truncate(old_size_, nullptr);
    }
    if (!ok) {
      g_log.Level(kLogError) << "Unable to restore packet " << path_ << '\n';
      KnownSizes().erase(path_);
    }
    size_known_ = ok;
    known_size_ = old_size_;
  }
  // The size this object left the packet at, recorded once when it lets the packet go.
  if (size_known_) KnownSizes()[path_] = known_size_;
  size_known_ = false;
  file_->Close(nullptr);
  file_.reset();
}

int PKT::Close() {
  const bool ok = gathered_.empty() || WriteGathered(true);
  ClosePacket(false);
  DropFlag();
  addr_.Clear();
  gathered_header_.clear();  // made for the address
  return ok ? 1 : 0;
}

int PKT::CreateBusyFlag() {
  if (!busy_flag_.empty()) return 1;
  int e = 0;
  if (TakeBusyFlag(OutboundBaseName(addr_), &busy_flag_, &e) != BusyResult::kTaken) {
    busy_flag_.clear();
    err_no_ = e;
    return 0;
  }
  return 1;
}

PktResult PKT::Poll(int flavour) {
  const std::string name = OutboundFile(OutboundBaseName(addr_), FlowExtension(flavour));
  if (!CreateBusyFlag()) return PktResult::Busy;
  std::unique_ptr<File> f;
  int e = 0;
  const bool opened = OpenWithDirs(name, OpenMode::kAppend, &f, &e);
  if (opened) {
    f->Close(nullptr);
    Close();
    return PktResult::Done;
  }
  Close();
  err_no_ = e;
  g_log.Level(kLogTrace) << "PKT.Poll: Unbale to create/open '" << name << "', Errno: " << e
                         << '\n';
  return PktResult::Error;
}

PktResult PKT::Open(int kind) {
  if (!addr_.IsSet()) return PktResult::Error;
  // What was gathered goes into the packet before it is opened anew (a failed write is
  // reported by its line and lets the packet and its flag go).
  if (!gathered_.empty() && !WriteGathered(true)) return PktResult::Error;
  kind_ = static_cast<uint8_t>(kind);
  if (!CreateBusyFlag()) return PktResult::Busy;
  ClosePacket(false);
  listed_round_ = 0;
  written_header_.clear();
  made_new_ = false;
  published_ = false;
  old_size_ = 0;
  bool exists;
  if (kind == kPktKindAPkt) {
    path_ = NewAPktName();
    exists = false;
  } else {
    exists = FindOutboundFile(OutboundBaseName(addr_), PacketExtension(kind), &path_);
  }
  CurrentPacketPath() = path_;
  int e = 0;
  auto fail = [this, &e](PktResult r) {
    if (file_) {
      file_->Close(nullptr);
      file_.reset();
    }
    err_no_ = e;
    DropFlag();
    return r;
  };
  if (!exists) {
    // A new packet is written under a hidden temporary name and linked to its own name when
    // whole, so that no reader (nor a run stopped half-way) ever meets a part of one. The
    // temporary name is this destination's, under its busy flag: one left by a run that was
    // stopped is stale.
    temp_path_ = DirPart(path_) + "." + FilePart(path_) + ".tmp";
    bool made = Os().CreateExclusive(temp_path_, &file_, &e);
    if (!made && e == EEXIST && Os().Remove(temp_path_, &e)) {
      made = Os().CreateExclusive(temp_path_, &file_, &e);
    }
    if (!made) return fail(PktResult::Error);
    made_new_ = true;
    return PktResult::Created;
  }
  if (!Os().Open(path_, OpenMode::kReadWrite, &file_, &e)) return fail(PktResult::Error);
  uint64_t file_size = 0;
  if (!file_->Size(&file_size, &e)) return fail(PktResult::Error);
  const int64_t size = static_cast<int64_t>(file_size);
  old_size_ = file_size;
  if (size == 0) {
    if (kind == kPktKindAPkt || g_cfg.add_to_null_pkt) return PktResult::Created;
    return fail(PktResult::NullSize);
  }
  if (old_size_ < pkt::kMinPacketSize) return fail(PktResult::Invalid);
  // Only a whole packet takes a message. A packet this run left at this size is known to be
  // one when it still ends with its terminator; any other is read through to its terminator.
  char term[pkt::kTerminatorSize];
  if (!ReadAt(file_.get(), size - static_cast<int64_t>(sizeof term), term, sizeof term, &e)) {
    return fail(PktResult::Error);
  }
  auto known = KnownSizes().find(path_);
  const bool trusted = known != KnownSizes().end() && known->second == old_size_ &&
                       term[0] == '\0' && term[1] == '\0';
  if (!trusted) {
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!ReadAt(file_.get(), 0, &bytes[0], bytes.size(), &e)) return fail(PktResult::Error);
    const size_t end = PktEnd(bytes.data(), bytes.size());
    if (end == 0) return fail(PktResult::Invalid);
    if (end < old_size_) {
      // Bytes after the terminator: what a write cut short (the run killed) left, which no
      // reader sees. They go, so that the next message follows the last whole one.
      if (!file_->Truncate(end, &e)) return fail(PktResult::Error);
      g_log.Level(kLogNotice) << "Packet " << path_ << ": " << (old_size_ - end)
                              << " bytes after its end removed." << '\n';
      old_size_ = end;
    }
  }
  if (!file_->Seek(0, Whence::kSet, &e)) return fail(PktResult::Error);
  return PktResult::Done;
}

// An existing packet takes the message in writes that each leave it whole, even when a write
// stops partway (a run killed in a write of several pages keeps what was copied so far): the
// header first (any mix of two valid headers is valid); then the message without its first
// byte, and the new terminator, after the old terminator, which still ends the packet (readers
// stop there; the next open removes bytes after it); last the one byte that turns the old
// terminator into the message's type word (2 and 0 over 0 and 0). Cutting the file back to
// its old size (with the old terminator, see ClosePacket) undoes everything.
bool PKT::WriteMessage(cMSG* msg, bool existing) {
  const std::string* password = PasswordFor(addr_);
  const PktHeader h = MakePktHeader(AkaFor(addr_), addr_, password ? *password : std::string(),
                                    Os().Now());
  static std::string bytes;  // reused: its room stays from message to message
  bytes.clear();
  int e = 0;
  bool ok;
  if (!existing) {
    AppendPktHeader(h, &bytes);
    AppendPackedMessage(msg, &bytes);
    AppendPktTerminator(&bytes);
    ok = WriteAt(file_.get(), 0, bytes.data(), bytes.size(), &e);
    new_size_ = bytes.size();
    if (ok) written_header_.assign(bytes, 0, pkt::kHeaderSize);
  } else {
    std::string head;
    AppendPktHeader(h, &head);
    AppendPackedMessage(msg, &bytes);
    AppendPktTerminator(&bytes);
    const int64_t term_at = static_cast<int64_t>(old_size_ - pkt::kTerminatorSize);
    // A packet kept open already holds this header when the clock has not moved on.
    const bool same_header = head == written_header_;
    written_header_.clear();
    ok = (same_header || WriteAt(file_.get(), 0, head.data(), head.size(), &e)) &&
         WriteAt(file_.get(), term_at + 1, bytes.data() + 1, bytes.size() - 1, &e) &&
         WriteAt(file_.get(), term_at, bytes.data(), 1, &e);
    new_size_ = old_size_ + bytes.size() - pkt::kTerminatorSize;
    if (ok) written_header_ = head;
  }
  if (ok && !g_sync_deferred) ok = file_->Sync(&e);
  if (ok && made_new_) {
    // Link never replaces: a packet another program made meanwhile stays as it is.
    ok = Os().Link(temp_path_, path_, &e);
    published_ = ok;
    Os().Remove(temp_path_, nullptr);
    // Synced again so that the new name is durable too before the caller deletes the message
    // the packet now holds (a sync of the file commits the file system's journal with it).
    if (ok && !g_sync_deferred) ok = file_->Sync(&e);
  }
  if (ok) {
    known_size_ = existing ? old_size_ - pkt::kTerminatorSize + bytes.size() : bytes.size();
    size_known_ = true;
  }
  if (!ok) err_no_ = e;
  return ok;
}

void PKT::ListUnsynced() {
  if (listed_round_ == g_sync_round) return;
  Unsynced().insert(path_);
  listed_round_ = g_sync_round;
}

void PKT::AddAttachLines(const cMSG& msg, const std::vector<std::string>& attached) {
  const char* mark = (msg.flags & kMsgKfs) ? "^" : (msg.flags & kMsgTfs) ? "#" : "";
  for (const std::string& path : attached) LoList::Add(mark + path);
}

PktResult PKT::Gather(cMSG* msg) {
  const size_t before = gathered_.size();
  if (before == 0) {
    gathered_name_ = next_name_;
    JoinGathering();
  }
  // Room for the message with its header, names and control lines, and for the terminator
  // the write adds, so that neither copies what was gathered again.
  gathered_.reserve(std::max(kGatherStart, before + msg->body.size() + kGatherStart));
  AppendPackedMessage(msg, &gathered_);
  g_gathered_total += gathered_.size() - before;
  // The header as this message's write would leave it; the last one gathered is written. It
  // changes only with the clock's second (the destination is the packet's).
  const int64_t now = Os().Now();
  if (gathered_header_.empty() || now != gathered_header_time_) {
    const std::string* password = PasswordFor(addr_);
    const PktHeader h =
        MakePktHeader(AkaFor(addr_), addr_, password ? *password : std::string(), now);
    gathered_header_.clear();
    AppendPktHeader(h, &gathered_header_);
    gathered_header_time_ = now;
  }
  ListUnsynced();
  if (gathered_.size() >= kGatherBytes) {
    // This message's write: its failure is the Save's Error, and the messages gathered before
    // it are taken out of the packet with it.
    const bool failed_before = g_gather_failed;
    if (!WriteGathered(false)) {
      if (before == 0) g_gather_failed = failed_before;  // it held this message alone
      Close();
      return PktResult::Error;
    }
  }
  // Failures of this bound are reported by their lines and by GatheredWriteFailed.
  if (g_gathered_total >= kGatherTotal) WriteGatheredPackets();
  return PktResult::Done;
}

void PKT::JoinGathering() {
  gathering_at_ = Gathering().size() + 1;
  Gathering().push_back(this);
}

void PKT::LeaveGathering() {
  if (gathering_at_ == 0) return;
  std::vector<PKT*>& all = Gathering();
  PKT* last = all.back();
  all[gathering_at_ - 1] = last;
  last->gathering_at_ = gathering_at_;
  all.pop_back();
  gathering_at_ = 0;
  g_gathered_total -= gathered_.size();
}

void PKT::ClearGathered() {
  // The room of one large message is not kept for every destination.
  if (gathered_.capacity() > 2 * kGatherBytes) {
    std::string().swap(gathered_);
  } else {
    gathered_.clear();
  }
}

void PKT::DropGathered() {
  if (gathered_.empty()) return;
  LeaveGathering();
  ClearGathered();
  g_gather_failed = true;
}

bool PKT::WriteGathered(bool report) {
  if (gathered_.empty()) return true;
  if (g_gather_failed) {
    // A gathered write failed since the last sync, so that sync fails and every message of
    // the group goes back to its base, these too: written, they would only be copies left in
    // the outbound (and one more failure line each on a full disk). The packet stays as its
    // last write left it.
    DropGathered();
    ClosePacket(false);
    DropFlag();
    return false;
  }
  LeaveGathering();
  // The same writes as for one message, each leaving the packet whole (see WriteMessage): the
  // header, the messages without the first byte and the new terminator after the old
  // terminator, then the one byte that turns the old terminator into the first type word.
  made_new_ = false;
  old_size_ = new_size_;
  AppendPktTerminator(&gathered_);
  const int64_t term_at = static_cast<int64_t>(old_size_ - pkt::kTerminatorSize);
  const bool same_header = gathered_header_ == written_header_;
  written_header_.clear();
  int e = 0;
  const bool ok =
      (same_header ||
       WriteAt(file_.get(), 0, gathered_header_.data(), gathered_header_.size(), &e)) &&
      WriteAt(file_.get(), term_at + 1, gathered_.data() + 1, gathered_.size() - 1, &e) &&
      WriteAt(file_.get(), term_at, gathered_.data(), 1, &e);
  if (ok) {
    written_header_ = gathered_header_;
    new_size_ = old_size_ + gathered_.size() - pkt::kTerminatorSize;
    known_size_ = new_size_;
    size_known_ = true;
    ClearGathered();
    return true;
  }
  err_no_ = e;
  ClearGathered();
  g_gather_failed = true;
  if (report) {
    g_log.Level(kLogError) << "Error routing message " << gathered_name_ << " to " << addr_
                           << (e ? ": " + ErrorText(e) : std::string()) << '\n';
  }
  ClosePacket(true);
  DropFlag();
  return false;
}

bool PKT::HoldsPacket(const FtnAddr& addr, int flavour) const {
  return file_ && !busy_flag_.empty() && kind_ == flavour && addr_.zone == addr.zone &&
         addr_.net == addr.net && addr_.node == addr.node && addr_.point == addr.point;
}

PktResult PKT::Save(cMSG* msg, int flavour, const std::vector<std::string>& attached) {
  err_no_ = 0;
  const bool att = (msg->flags & kMsgAtt) != 0;
  const bool held = !att && HoldsPacket(addr_, flavour);
  if (held && keep_open_ && g_sync_deferred) return Gather(msg);
  // What was gathered is written before this message (which may open the packet anew); when
  // that fails, this message is not routed either, and its Error is the one line.
  if (!gathered_.empty() && !WriteGathered(false)) {
    Close();
    return PktResult::Error;
  }
  if (held) {
    // The packet kept open by the last Save: a whole packet of new_size_ bytes.
    made_new_ = false;
    old_size_ = new_size_;
    if (!WriteMessage(msg, true)) {
      ClosePacket(true);
      Close();
      return PktResult::Error;
    }
    if (g_sync_deferred) ListUnsynced();
    return PktResult::Done;
  }
  if (!CreateBusyFlag()) {
    Close();
    return PktResult::Busy;
  }
  const bool apkt = att && g_cfg.has_apkt_dir;
  PktResult r;
  if (apkt) {
    if (!LoList::ReadFor(addr_, flavour)) {
      err_no_ = LoList::LastErrNo();
      Close();
      return PktResult::LoError;
    }
    AddAttachLines(*msg, attached);
    r = Open(kPktKindAPkt);
    if (r == PktResult::Done || r == PktResult::Created) kind_ = static_cast<uint8_t>(flavour);
  } else {
    r = Open(flavour);
  }
  if (r != PktResult::Done && r != PktResult::Created) {
    LoList::Drop();
    Close();
    return r;
  }
  const bool existing = r == PktResult::Done;
  if (!WriteMessage(msg, existing)) {
    LoList::Drop();
    ClosePacket(true);
    Close();
    return PktResult::Error;
  }
  if (att) {
    bool ok;
    if (apkt) {
      LoList::Add("^" + CurrentPacketPath());
      ok = LoList::WriteFor(addr_, flavour);
    } else {
      ok = LoList::ReadFor(addr_, flavour);
      if (ok) {
        AddAttachLines(*msg, attached);
        ok = LoList::WriteFor(addr_, flavour);
      }
    }
    if (!ok) {
      err_no_ = LoList::LastErrNo();
      LoList::Drop();
      ClosePacket(true);
      Close();
      return PktResult::LoError;
    }
  }
  if (g_sync_deferred) ListUnsynced();
  if (keep_open_ && !att) return PktResult::Done;
  Close();
  return PktResult::Done;
}
