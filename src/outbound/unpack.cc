/*
 * Takes the packets waiting in the outbound apart and writes their messages back into a message
 * base. DoRepack visits the outbound and the zone directories beside it, DoRepackDir picks out
 * packets and flow files, and DoRepackBundle holds the busy flag while one of them is worked on. A
 * packet is deleted only after all its messages are written and durable; on any trouble before
 * that it stays. Target base, attachment resolver, current packet path and the loaded flow file
 * are global, so the inner functions depend on the outer ones having set them, and one run must
 * end before another starts.
 */
#include "outbound/unpack.h"

#include <memory>

#include "base/msg_base.h"
#include "core/error_text.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_file.h"
#include "outbound/outbound_name.h"
#include "outbound/pkt.h"
#include "pkt/pkt_format.h"
#include "pkt/pkt_reader.h"

namespace {

// The run's target of DoRepack.
MSGBASE* g_target = nullptr;
// Gives the paths of the files a message has attached. When null, unpacked messages leave the flow
// file alone.
AttachPathsFn g_attached = nullptr;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (Lower(s[s.size() - t.size() + i]) != Lower(t[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& s, const std::string& head) {
  if (s.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (Lower(s[i]) != Lower(head[i])) return false;
  }
  return true;
}

// "*.?ut" / "*.?lo": a dot, any character, then the two letters.
bool MatchesBundle(const std::string& name, const char* two) {
  const size_t n = name.size();
  // Only the name is lowered, so `two` must be given in lower case. "139C0002.OUT" matches "ut":
  // the dot is fourth from the end and the O may be any character.
  return n >= 4 && name[n - 4] == '.' && Lower(name[n - 2]) == two[0] &&
         Lower(name[n - 1]) == two[1];
}

// An empty string counts as hex, so a directory name that ends in a dot passes the check in
// DoRepackDir.
bool IsHexDigits(const std::string& s) {
  for (char c : s) {
    const char l = Lower(c);
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return false;
  }
  return true;
}

// The extension of a directory's last name: at most three characters after its last dot;
// *has_dot false without a dot.
std::string DirExtension(const std::string& last, bool* has_dot) {
  const size_t dot = last.rfind('.');
  *has_dot = dot != std::string::npos;
  if (!*has_dot) return "";
  // "out.001" gives "001", and so does "out.0012", as the rest is cut.
  return last.substr(dot + 1, 3);
}

std::string LastName(const std::string& dir_path) {
  return FilePart(RemoveTrailingSlash(dir_path));
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // With equal lengths, a matching head is the whole string.
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// One packed message at *pos of data. 1 and *pos past it, or 0.
int UnpackMessage(const std::string& data, size_t* pos) {
  cMSG msg;
  PktRead r = ReadPackedMessage(data.data(), data.size(), pos, &msg, PktLongField::kSkipRest);
  if (r != PktRead::kMessage) {
    g_log.Level(kLogError) << "   Error: Destroyed packet." << '\n';
    return 0;
  }
  msg.DeleteOwnVia();
  // A 0 from here on ends the unpacking of the packet, and UnpackPacketFile then keeps the file.
  if (!g_target->WriteNewMsg(&msg)) {
    g_log.Level(kLogError) << "   Unable to write message to base " << g_target->BaseName()
                           << g_target->ReasonSuffix() << '\n';
    return 0;
  }
  if ((msg.flags & kMsgAtt) && g_attached) {
    // Under UnpackAPkt the flow file is already loaded, and that function saves it at its end; the
    // lines are then just deleted from the loaded list. Otherwise the list is read, changed and
    // saved here for this one message. Reading it again while it is held would bypass the changes
    // made so far.
    const bool loaded_here = !LoList::Held();
    if (loaded_here && !LoList::Read(CurrentPacketPath())) return 0;
    for (const std::string& path : g_attached(msg)) LoList::Delete(path);
    if (loaded_here && !LoList::Write(CurrentPacketPath())) return 0;
  }
  return 1;
}

// UnpackPacket, telling whether the packet was unpacked whole and deleted.
bool UnpackPacketFile(const std::string& name) {
  std::unique_ptr<File> f;
  int e = 0;
  if (!Os().Open(name, OpenMode::kRead, &f, &e)) {
    g_log.Level(kLogError) << "Unable to open " << name << ErrorSuffix(e) << '\n';
    return false;
  }
  if (!f->Seek(0, Whence::kEnd, &e) || f->Tell() < 0) {
    g_log.Level(kLogError) << "Error reading " << name << ErrorSuffix(e) << '\n';
    return false;
  }
  const int64_t size = f->Tell();
  if (size == 0) {
    g_log.Level(kLogNotice) << "Packet " << name << " have null size. Skipped." << '\n';
    return false;
  }
  // Too short to hold even an empty packet. The check also guarantees that the header can be
  // skipped below.
  if (size < static_cast<int64_t>(pkt::kMinPacketSize)) {
    g_log.Level(kLogError) << "Packet " << name << " is wrong." << '\n';
    return false;
  }
  if (!f->Seek(0, Whence::kSet, &e)) {
    g_log.Level(kLogError) << "Error reading " << name << ErrorSuffix(e) << '\n';
    return false;
  }
  g_log.Level(kLogAction) << "Unpack " << name << '\n';
  std::string data(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // Cleared so that a non-zero value after the loop means a read error, while 0 means the file
  // ended before the size taken above.
  e = 0;
  // One Read may bring fewer bytes than asked for, so it is repeated until the buffer is full.
  while (got < data.size()) {
    long n = f->Read(&data[got], data.size() - got, &e);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != data.size()) {
    // A read error, or a file that shrank since its size was taken.
    g_log.Level(kLogError) << "Error reading " << name
                           << (e != 0 ? ErrorSuffix(e) : ": the file ended early") << '\n';
    return false;
  }
  f->Close(nullptr);
  f.reset();
  size_t pos = pkt::kHeaderSize;
  // Each message begins with its type byte, and UnpackMessage moves pos behind the message, so the
  // loop looks at the start of the next one or at the terminator.
  while (pos < data.size() && data[pos] == pkt::kMsgType2) {
    if (!UnpackMessage(data, &pos)) return false;
  }
  // Only a terminator (or the plain end of the data) ends the packet; anything else is damage,
  // and the messages after it must not be lost with the file.
  if (pos < data.size() && data[pos] != '\0') {
    g_log.Level(kLogError) << "   Error: Destroyed packet." << '\n';
    return false;
  }
  // The messages reach the disk before the packet that held them goes.
  if (!WriteBarrier()) {
    g_log.Level(kLogError) << "Packet " << name << " kept: its messages are not yet durable."
                           << '\n';
    return false;
  }
  if (!Os().Remove(name, &e)) {
    g_log.Level(kLogError) << "Unable to delete " << name << ErrorSuffix(e) << '\n';
    return false;
  }
  return true;
}

}  // namespace

// True for a .pkt file directly in the APKT directory, compared without regard to case. With
// "/apkt" set, "/apkt/1.PKT" passes and "/apkt/sub/1.pkt" does not, since the directory part must
// be equal.
int FileInAPKT(const std::string& path) {
  g_log.Level(kLogTrace) << "_FileInAPKT: Check '" << path << "' in APKT dir?" << '\n';
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  if (!EqualsNoCase(dir, RemoveTrailingSlash(g_cfg.apkt_dir))) return 0;
  g_log.Level(kLogTrace) << "_FileInAPKT: Check '" << path << "' is a PKT?" << '\n';
  const size_t dot = path.rfind('.');
  // A last dot in front of the last slash belongs to a directory, and the file itself has no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      !EqualsNoCase(path.substr(dot), ".pkt")) {
    return 0;
  }
  g_log.Level(kLogTrace) << "_FileInAPKT: Ok. '" << path << "' is a PKT." << '\n';
  return 1;
}

int UnpackPacket(const std::string& name) {
  // The outcome is dropped on purpose of the interface: the caller goes on to the flow file
  // whether or not the packet could be unpacked.
  UnpackPacketFile(name);
  return 1;
}

int UnpackAPkt(const std::string& name) {
  g_log.Level(kLogTrace) << "Unpack APkt " << name << '\n';
  if (!g_cfg.has_apkt_dir) return 1;
  if (!LoList::Read(name)) {
    g_log.Level(kLogError) << "Unable to read ?lo file" << '\n';
    g_log.Level(kLogTrace) << "Name == " << name << '\n';
    return 1;
  }
  const size_t count = LoList::Lines().size();
  // Goes by index up to a count taken once, because lines are deleted during the loop, here and in
  // UnpackMessage. This relies on LoList::Delete leaving the number and order of the lines as they
  // are.
  for (size_t i = 0; i < count; ++i) {
    // A copy, since the list may change while the packet is unpacked. Fetching each line only now
    // also shows what earlier packets did to it.
    const std::string line = LoList::Lines()[i];
    if (line[0] == '~') continue;
    // "^" and "#" in front are marks and not part of the name: "^/apkt/1.pkt" becomes
    // "/apkt/1.pkt".
    const std::string path = (line[0] == '^' || line[0] == '#') ? line.substr(1) : line;
    // The line goes only with its packet: one that could not be unpacked stays listed, to be
    // sent or unpacked later, instead of lying forgotten in the APKT directory.
    if (FileInAPKT(path) && UnpackPacketFile(path)) LoList::Delete(path);
  }
  if (!LoList::Write(name)) {
    g_log.Level(kLogError) << "Unable to save ?lo file" << '\n';
    g_log.Level(kLogTrace) << "Name == " << name << '\n';
  }
  return 1;
}

int DoRepackBundle(const std::string& name) {
  g_log.Level(kLogTrace) << "DoRepackBundle.Name == " << name << '\n';
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 1;
  // The character after the dot must be one of these letters in either case. The directory scan
  // accepts any character there, so a file such as "x.gut" is turned away here.
  if (dot + 1 >= name.size() || std::string("fcdohFCDOH").find(name[dot + 1]) == std::string::npos) {
    return 1;
  }
  // Has to be set before anything is unpacked: UnpackMessage finds the flow file to change through
  // this path.
  CurrentPacketPath() = name;
  // The flag in lower case, as the mailers look for it, also beside an upper-case bundle.
  std::string base = name.substr(0, dot);
  // Starts behind the last slash, because lowering the directories could lead to another path
  // where case counts.
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < base.size(); ++i) {
    base[i] = Lower(base[i]);
  }
  std::string flag;
  switch (TakeBusyFlag(base, &flag)) {
    case BusyResult::kNoProbe:
      g_log.Level(kLogNotice) << "Unable to create temp file '" << name << "'" << '\n';
      return 1;
    case BusyResult::kBusy:
      g_log.Level(kLogNotice) << "Packet " << name << " is locked." << '\n';
      return 1;
    case BusyResult::kTaken:
      break;
  }
  const char last = name.back();
  // A name in t is a packet (.?ut); one in o is a flow file (.?lo) and goes to UnpackAPkt alone.
  if (last == 't' || last == 'T') UnpackPacket(name);
  UnpackAPkt(name);
  // The list must be gone before the next bundle, or UnpackMessage would take it for its own flow
  // file. It goes before the flag, since others may change the file once the flag is removed.
  LoList::Drop();
  DropBusyFlag(flag);
  return 1;
}

// The path must end in a slash, as names are appended to it directly.
int DoRepackDir(const std::string& path) {
  g_log.Level(kLogTrace) << "DoRepackDir: " << path << '\n';
  if (path.empty()) return 1;
  const std::string last = LastName(path);
  bool has_dot = false;
  const std::string ext = DirExtension(last, &has_dot);
  const bool point_dir = has_dot && EqualsNoCase(ext, "pnt");
  // "out.001" and a name without a dot go on; "out.bak" is left alone because k is no hex digit.
  if (has_dot && !IsHexDigits(ext) && !point_dir) return 1;
  std::vector<DirEntry> entries;
  const bool listed = Os().ListDir(path, &entries, nullptr) != 0;
  // Point directories are not searched for further ones, so the recursion goes one level deep.
  if (!point_dir && listed) {
    for (const DirEntry& e : entries) {
      if (e.is_dir && EndsWithNoCase(e.name, ".pnt")) DoRepackDir(path + e.name + "/");
    }
  }
  g_log.Level(kLogTrace) << "Unpack dir " << path << " by mask *.?ut" << '\n';
  if (listed) {
    for (const DirEntry& e : entries) {
      if (e.is_regular && MatchesBundle(e.name, "ut")) DoRepackBundle(path + e.name);
    }
  }
  // Flow files matter only for packets in the APKT directory, so without one there is nothing to
  // unpack from them.
  if (g_cfg.has_apkt_dir) {
    g_log.Level(kLogTrace) << "Unpack dir " << path << " by mask *.?lo" << '\n';
    if (listed) {
      for (const DirEntry& e : entries) {
        if (e.is_regular && MatchesBundle(e.name, "lo")) DoRepackBundle(path + e.name);
      }
    }
  }
  return 1;
}

int DoRepack(MSGBASE* target, AttachPathsFn attached) {
  g_target = target;
  g_attached = attached;
  g_log.Level(kLogTrace) << "--==( DoRepack )==--" << '\n';
  g_log.Level(kLogTrace) << "DoRepack started. Outbound directory: '" << g_cfg.outbound << "'."
                         << '\n';
  target->Rewind();
  if (g_cfg.outbound.empty()) {
    g_log.Level(kLogTrace) << "--==( End DoRepack )==--" << '\n';
    g_target = nullptr;
    return 1;
  }
  const std::string outbound = RemoveTrailingSlash(g_cfg.outbound);
  const std::string parent = DirPart(outbound);
  // For "/x/out" the prefix is "out.", which finds "/x/out.001" but not "/x/out" itself, already
  // done above. DoRepackDir turns away names whose extension is not hex.
  const std::string zone_prefix = FilePart(outbound) + ".";
  FileStat st;
  int e = 0;
  const int rc = Os().Stat(outbound, &st, &e) ? 0 : -1;
  if (rc == 0 && st.is_dir) {
    DoRepackDir(outbound + "/");
  } else {
    // Just logged: the zone directories are separate and are still visited.
    g_log.Level(kLogTrace) << "DoRepack: Outbound is not a directory???" << '\n';
    g_log.Level(kLogTrace) << "          rc == " << rc << '\n';
    g_log.Level(kLogTrace) << "          statb.st_mode == " << (rc == 0 ? st.mode : 0u) << '\n';
  }
  std::vector<DirEntry> entries;
  // An outbound given as a bare name has an empty parent, which means the current directory.
  if (!Os().ListDir(parent.empty() ? "." : parent, &entries, &e)) {
    g_log.Level(kLogTrace) << "DoRepack: Unable to open '" << parent << "', exit." << '\n';
    g_log.Level(kLogTrace) << "--==( End DoRepack )==--" << '\n';
    return 1;
  }
  for (const DirEntry& d : entries) {
    if (d.is_dir && StartsWithNoCase(d.name, zone_prefix)) DoRepackDir(parent + d.name + "/");
  }
  g_log.Level(kLogTrace) << "--==( End DoRepack )==--" << '\n';
  g_target = nullptr;
  return 1;
}
