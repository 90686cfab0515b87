#include "base/pkt_dir_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/coding.h"
#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "nodelist/addr_mask.h"
#include "pkt/passwords.h"
#include "pkt/pkt_format.h"
#include "pkt/pkt_reader.h"

namespace {

// "*.pkt" in any letter case.
bool IsPacketName(const std::string& name) {
  // Guards the step back of four characters; a bare ".pkt" is long enough and passes.
  if (name.size() < 4) return false;
  const char* ext = name.c_str() + name.size() - 4;
  return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'k' &&
         (ext[3] | 0x20) == 't';
}

// A sender mask may hold numbers and "*" only.
bool PlainMaskPart(uint32_t word) {
  // Fails when any mark bit other than the wildcard's is set in the word.
  return (word & kAddrMarkMask & ~static_cast<uint32_t>(kAddrWildcard)) == 0;
}

const char* PartName(PktPart part) {
  switch (part) {
    case PktPart::kToName: return " (ToName)";
    case PktPart::kFromName: return " (FromName)";
    case PktPart::kSubject: return " (Subject)";
    default: return "";
  }
}

}  // namespace

PKTBASE::~PKTBASE() { Reset(); }

void PKTBASE::Reset() {
  ++calls_;
  ClosePacket();
  mask_.Clear();
  mask_text_.clear();
  dir_.clear();
  packet_path_.clear();
  single_ = single_done_ = no_password_check_ = bound_ = false;
  listing_open_ = false;
  listing_.clear();
  listing_next_ = 0;
  bytes_.Release();  // the room of the largest packet goes back
}

int PKTBASE::Set(const std::string& name, int purpose) {
  // Unbinds the old base before anything is checked, so a refused name leaves nothing bound and
  // Rewind then returns 0.
  Reset();
  if (name.empty() || name[0] != '#' || purpose == kBaseWrite) return 0;
  size_t start = 1;
  if (name.size() > 1 && name[1] == '#') {
    no_password_check_ = true;
    start = 2;
  }
  std::string path = name.substr(start);
  const size_t bang = path.rfind('!');
  mask_text_ = "*";
  if (bang != std::string::npos) {
    mask_text_ = path.substr(bang + 1);
    path.erase(bang);
  }
  g_log.Level(kLogTrace) << "PKTBASE FTN Mask: '" << mask_text_ << "'\n";
  FtnAddr mask;
  if (!mask.Parse(mask_text_.c_str()) || !PlainMaskPart(mask.zone) ||
      !PlainMaskPart(mask.net) || !PlainMaskPart(mask.node) || !PlainMaskPart(mask.point)) {
    return 0;
  }
  mask_ = mask;
  FileStat st;
  if (!Os().Stat(path, &st, nullptr)) return 0;
  if (st.is_dir) {
    dir_ = RemoveTrailingSlash(path);
    g_log.Level(kLogTrace) << "PKTBASE DirName: '" << dir_ << "'\n";
  } else if (st.is_regular) {
    packet_path_ = path;
    single_ = true;
    g_log.Level(kLogTrace) << "PKTBASE PktName: '" << path << "'\n";
  } else {
    g_log.Level(kLogTrace) << "No one type\n";
    return 0;
  }
  bound_ = true;
  return 1;
}

int PKTBASE::Rewind() {
  ++calls_;
  g_log.Level(kLogTrace) << "------ Rewind for *.PKT --------\n";
  if (!ClosePacket()) return 0;
  g_log.Level(kLogTrace) << "------ _Close OK. --------\n";
  if (!bound_) return 0;
  listing_open_ = false;
  listing_.clear();
  listing_next_ = 0;
  if (single_) {
    single_done_ = false;
  } else {
    std::vector<DirEntry> entries;
    int e = 0;
    if (!Os().ListDir(dir_, &entries, &e)) {
      g_log.Level(kLogTrace) << "Null from OpenDir.\n";
      return 0;
    }
    for (const DirEntry& d : entries) {
      if (d.is_regular && IsPacketName(d.name)) listing_.push_back(d.name);
    }
    // Packets are named by the time they were made: oldest first, the same in every run.
    std::sort(listing_.begin(), listing_.end());
  }
  listing_open_ = true;
  return Next();
}

// A single packet is handed out once per Rewind; a directory gives its sorted names in turn.
bool PKTBASE::NextListedPacket() {
  if (single_) {
    if (single_done_) return false;
    single_done_ = true;
    return true;  // packet_path_ already names it
  }
  if (listing_next_ >= listing_.size()) return false;
  packet_path_ = dir_ + "/" + listing_[listing_next_++];
  return true;
}

int PKTBASE::Next() {
  ++calls_;
  for (;;) {
    ++current_;
    if (open_) {
      // A message made current but never read is passed over, so numbers stay with messages.
      if (current_ - 1 > read_.size() && pos_ < bytes_.size()) {
        cMSG scratch;  // only its place is wanted: never settled
        --current_;
        ReadMsgDeferred(&scratch, nullptr);
        ++current_;
        if (!open_) return 0;
      }
      if (bytes_.size() - std::min(pos_, bytes_.size()) < 2) {
        g_log.Level(kLogError) << "   Error: Unable to read signature from PKT '"
                               << packet_path_ << "'\n";
        DropPacket();
        return 0;
      }
      const uint16_t type = DecodeFixed16(bytes_.data() + pos_);
      if (type == pkt::kMsgType2) return 1;
      if (type != pkt::kMsgTypeEnd) {
        g_log.Level(kLogError) << "   Error: Wrong signature in PKT '" << packet_path_
                               << "'\n";
        DropPacket();
        return 0;
      }
    }
    // The end of a packet, or none open: on to the next one.
    if (!ClosePacket() || !listing_open_) return 0;
    if (!NextListedPacket()) {
      g_log.Level(kLogTrace) << "No more files from ReadDir in Next.\n";
      listing_open_ = false;
      return 0;
    }
    g_log.Level(kLogTrace) << "New PKT == '" << packet_path_ << "'\n";
    if (!OpenPacket()) return 0;
    current_ = 0;
  }
}

int PKTBASE::OpenPacket() {
  g_log.Level(kLogTrace) << "_Open PKT '" << packet_path_ << "'\n";
  if (!ClosePacket()) return 0;
  int e = 0;
  if (!bytes_.Read(packet_path_, &e)) {
    g_log.Level(kLogError) << "   Error _open PKT '" << packet_path_
                           << "': " << std::strerror(e) << '\n';
    bytes_.clear();
    return 0;
  }
  if (bytes_.size() < pkt::kHeaderSize) {
    g_log.Level(kLogError) << "   Error reading PKT header.\n";
    bytes_.clear();
    return 0;
  }
  PktHeader h;
  DecodePktHeader(bytes_.data(), &h);
  if (!PktHeaderValid(h)) {
    g_log.Level(kLogTrace) << "   " << h.packet_type << ' ' << h.cap_word << ' '
                           << h.cap_word_copy << '\n';
    g_log.Level(kLogError) << "   Error: destroyed header or unknown PKT format in PKT '"
                           << packet_path_ << "'\n";
    g_log.Level(kLogError) << "   PKT '" << packet_path_ << "' skipped.\n";
    bytes_.clear();
    return 1;
  }
  const FtnAddr sender = PktSender(h);
  g_log.Level(kLogTrace) << "PKT from: " << sender.Text() << '\n';
  if (!MatchesAddrMask(mask_, sender)) {
    bytes_.clear();
    g_log.Level(kLogNotice) << "Sender of PKT '" << packet_path_ << "' not match with "
                            << mask_.Text() << '\n';
    return 1;
  }
  if (!no_password_check_) {
    const std::string* expected = PasswordFor(sender);
    if (!PktPasswordMatches(h, expected ? *expected : std::string())) {
      // Neither password is logged.
      g_log.Level(kLogNotice) << "Wrong password in PKT '" << packet_path_ << "'\n";
      bytes_.clear();
      return 1;
    }
  }
  open_ = true;
  damaged_ = false;
  pos_ = pkt::kHeaderSize;
  current_ = 0;
  read_.clear();
  return 1;
}

int PKTBASE::ReadMsg(cMSG* msg, int* err_no) {
  const int ok = ReadMsgDeferred(msg, err_no);
  msg->Settle();
  return ok;
}

void PKTBASE::SettleText(cMSG* msg, void* self, size_t call) {
  PKTBASE* base = static_cast<PKTBASE*>(self);
  if (call != base->calls_) {
    g_log.Level(kLogError) << "Internal error. PKTBASE: message settled after the base moved on"
                           << '\n';
    return;
  }
  const char* data = base->bytes_.data();
  msg->written = ParseFidoDateField(data + base->msg_begin_ + pkt::kMsgDate);
  msg->ParseTextWithoutNul(data + base->text_begin_, base->text_end_ - base->text_begin_,
                           TextBytes::kKept);
}

int PKTBASE::ReadMsgDeferred(cMSG* msg, int* err_no) {
  ++calls_;
  if (err_no) *err_no = 0;
  if (!open_) {
    msg->Reset();
    return 0;
  }
  const size_t begin = pos_;
  PktPart failed = PktPart::kNone;
  // The packet stays in its room until the base moves on to the next one: the body is shown
  // there, and copied only by what changes it or needs a string of it. A name or subject
  // longer than its field is cut and the rest passed over to its NUL, as unpacking does:
  // reading the next field on from the cut would shift every field after it (the subject
  // read as the text) and lose the message's place in the packet.
  const PktRead r = ReadPackedMessage(bytes_.data(), bytes_.size(), &pos_, msg,
                                      PktLongField::kSkipRest, &failed, TextBytes::kKept,
                                      PktTextParse::kLeft, &text_begin_);
  if (r != PktRead::kMessage) {
    if (failed == PktPart::kText) {
      g_log.Level(kLogError) << "   Error reading body of message.\n";
    } else {
      g_log.Level(kLogError) << "   Error: Unable to read message header" << PartName(failed)
                             << " from PKT '" << packet_path_ << "'\n";
    }
    // Nothing after a message that cannot be read can be trusted: the scan of the base ends
    // at the next step, leaving the packet as it is, also when the run ends right here (a
    // bad message with BadMessages: Exit), so that the damaged message is never removed with
    // the ones before it.
    pos_ = bytes_.size();
    damaged_ = true;
    msg->Reset();
    return 0;
  }
  // The span's fields are stored one by one: a Span made on the stack and copied in was read
  // back as wider words than its narrow stores, and the loads waited for them (every message).
  if (current_ == read_.size() + 1) {
    read_.emplace_back();
  } else if (current_ > read_.size()) {
    read_.resize(current_, Span{begin, begin, true});
  }
  Span& span = read_[current_ - 1];
  span.begin = begin;
  span.end = pos_;
  span.keep = true;
  msg_begin_ = begin;
  text_end_ = pos_ - 1;  // before the text's NUL
  msg->Defer(&PKTBASE::SettleText, this, calls_);
  return 1;
}

int PKTBASE::DeleteMsg() {
  // The mark goes on the span ReadMsg recorded, so a message has to be read before it can be
  // deleted.
  if (open_ && current_ >= 1 && current_ <= read_.size()) read_[current_ - 1].keep = false;
  return 1;
}

std::string PKTBASE::MsgName() {
  return "#" + packet_path_ + ":" + std::to_string(current_);
}

std::string PKTBASE::BaseName() {
  std::string s = no_password_check_ ? "##" : "#";
  // Gives the directory rather than the packet being read, so the name stays the same throughout a
  // scan.
  s += single_ || dir_.empty() ? packet_path_ : dir_;
  s += "!";
  s += mask_.Text();
  return s;
}

void PKTBASE::DropPacket() {
  open_ = false;
  damaged_ = false;
  bytes_.clear();  // keeps its room for the next packet
  read_.clear();
  pos_ = 0;
  current_ = 0;
}
