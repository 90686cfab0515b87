#include "nodelist/nodelist_compiler.h"

#include <cstring>
#include <memory>

#include "core/coding.h"
#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "msg/ftn_addr.h"
#include "nodelist/nodelist_tree.h"

namespace {

constexpr size_t kMaxRead = 509;  // characters per read; a longer line is read in pieces
constexpr char kEof = 26;

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number that starts at offset as the standard text-to-integer conversion reads it
// (leading blanks, a sign), kept to its low 16 bits: entries hold 16-bit numbers.
uint16_t NumberAt(const char* line, size_t len, size_t offset) {
  size_t i = offset;
  while (i < len && IsCSpace(line[i])) ++i;
  bool negative = false;
  if (i < len && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  uint32_t v = 0;
  for (; i < len && line[i] >= '0' && line[i] <= '9'; ++i) v = (v * 10 + (line[i] - '0')) & 0xFFFF;
  if (negative) v = (0x10000 - v) & 0xFFFF;
  return static_cast<uint16_t>(v);
}

uint32_t Value(uint16_t number, uint32_t kind) { return (kind << 24) | number; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == kEof || c == '\0'; }

// The index of the first line feed, carriage return, end-of-file mark or NUL in [p, p + n),
// or n. Eight bytes at a time: all four are below 0x20, which most bytes of a line are not.
size_t LineEnd(const char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    if (((w - kOnes * 0x20) & ~w & kHigh) == 0) continue;  // no byte below 0x20
    for (size_t j = i; j < i + 8; ++j) {
      if (IsLineEnd(p[j])) return j;
    }
  }
  for (; i < n; ++i) {
    if (IsLineEnd(p[i])) return i;
  }
  return n;
}

}  // namespace

NodelistCompiler::NodelistCompiler() : count_(65536, 0), single_(65536, kNil) {}

int NodelistCompiler::CompileFile(const NodelistInfo& info) {
  const std::string name = info.Name();
  g_log.Level(kLogAction) << "Compile nodelist '" << name << "'...\n";
  std::unique_ptr<File> f;
  int open_err = 0;
  if (!Os().Open(name, OpenMode::kRead, &f, &open_err)) {
    g_log.Level(kLogError) << "Unable to open nodelist '" << name << "'" << ErrorSuffix(open_err)
                           << "\n";
    return 0;
  }
  // Read straight into one buffer of the file's size, grown if the file grew meanwhile (not
  // zero-filled: only what was read is looked at).
  FileStat st;
  size_t capacity = Os().Stat(name, &st, nullptr) && st.is_regular ? st.size + 1 : 65536;
  std::unique_ptr<char[]> bytes(new char[capacity]);
  size_t have = 0;
  int err = 0;
  for (;;) {
    if (have == capacity) {
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), bytes.get(), have);
      bytes = std::move(bigger);
      capacity *= 2;
    }
    long n = f->Read(bytes.get() + have, capacity - have, &err);
    if (n == 0) break;
    if (n < 0) {
      g_log.Level(kLogError) << "Unable to read nodelist '" << name << "'. Errno: " << err
                             << '\n';
      return 0;
    }
    have += static_cast<size_t>(n);
  }
  f.reset();
  if (!CompileText(bytes.get(), have, info.zone)) return 0;
  g_log.Level(kLogAction) << "Done\n";
  return 1;
}

int NodelistCompiler::CompileText(const char* data, size_t size, uint32_t zone) {
  net_ = kNil;
  if (zone != 0) {
    // Only the zone is made current: the net is 0, mode, boss and hub stay as they were.
    zone_ = ZoneEntry(static_cast<uint16_t>(zone));
    net_ = FindNet(zone_, 0);
  } else {
    zone_ = kNil;
  }
  line_ = 0;
  if (pool_.capacity() < pool_.size() + size / 48) pool_.reserve(pool_.size() + size / 48);
  size_t pos = 0;
  while (pos < size) {
    // One read: up to kMaxRead characters, through the first line feed among them. The line
    // is what comes before the first line feed, carriage return, end-of-file mark or NUL.
    const char* start = data + pos;
    size_t chunk = size - pos < kMaxRead ? size - pos : kMaxRead;
    if (start[0] == ';') {  // a comment: only its end matters
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', chunk));
      pos += lf ? static_cast<size_t>(lf - start) + 1 : chunk;
      ++line_;
      continue;
    }
    size_t len = LineEnd(start, chunk);
    size_t used = chunk;
    if (len < chunk) {
      const char* lf = start[len] == '\n' ? start + len
                                          : static_cast<const char*>(std::memchr(
                                                start + len, '\n', chunk - len));
      if (lf) used = static_cast<size_t>(lf - start) + 1;
    }
    pos += used;
    ++line_;
    if (len == 0 || start[0] == ';') continue;
    if (!Record(start, len)) return 0;
  }
  return 1;
}

int NodelistCompiler::Fail(const char* message) {
  g_log.Level(kLogError) << "Error in line " << line_ << ", Incorrect nodelist format.\n";
  g_log.Level(kLogError) << message << '\n';
  return 0;
}

int NodelistCompiler::Record(const char* line, size_t len) {
  char c1 = line[0];
  char c2 = len > 1 ? line[1] : '\0';
  char c3 = len > 2 ? line[2] : '\0';
  switch (c1) {
    case 'Z': return Zone(NumberAt(line, len, 5));
    case 'R': return Net(NumberAt(line, len, 7), kKindRegion);
    case 'H':
      if (c3 == 's') return Net(NumberAt(line, len, 5), 0);
      if (c3 == 'b') {
        if (point_list_) return Fail("HUB record in pointlist!");
        if (zone_ == kNil) return Fail("HUB record without Zone record!");
        return AddNode(NumberAt(line, len, 4), kKindHub);
      }
      if (c3 == 'l') {
        if (point_list_) return Fail("Node or point with HOLD flag!");
        if (zone_ == kNil) return Fail("HOLD record without Zone record!");
        return AddNode(NumberAt(line, len, 5), kKindHold);
      }
      break;
    case 'D':
      if (point_list_) return Fail("DOWN record in pointlist!");
      if (zone_ == kNil) return Fail("Node record without HOST!");
      return AddNode(NumberAt(line, len, 5), kKindDown);
    case 'P':
    case 'p':
      if (c2 == 'v') {
        if (point_list_) return Fail("PVT record in pointlist!");
        if (zone_ == kNil) return Fail("Node record without HOST!");
        return AddNode(NumberAt(line, len, 4), kKindPvt);
      }
      if (c2 == 'o') {
        if (!point_list_) return Fail("POINT record not in pointlist!");
        AddPoint(NumberAt(line, len, 6));
        return 1;
      }
      break;
    case ',':
      if (point_list_) {
        AddPoint(NumberAt(line, len, 1));
        return 1;
      }
      if (zone_ == kNil) return Fail("Node record without HOST!");
      return AddNode(NumberAt(line, len, 1), 0);
    case 'B':
    case 'b': return Boss(line, len);
    default: break;
  }
  return Fail("Unknown format!");
}

int NodelistCompiler::Zone(uint16_t number) {
  point_list_ = false;
  hub_ = kNil;
  zone_ = ZoneEntry(number);
  net_ = FindNet(zone_, number);
  return 1;
}

uint32_t NodelistCompiler::ZoneEntry(uint16_t number) {
  uint32_t z = FindIn(root_first_, number);
  if (z == kNil) {
    z = NewEntry(Value(number, 0));
    Append(kNil, z);
    uint32_t own = NewEntry(Value(number, 0));  // the zone's own net
    Append(z, own);
    nets_[NetKey(z, number)] = own;
  }
  return z;
}

uint32_t NodelistCompiler::FindNet(uint32_t zone, uint16_t number) const {
  auto it = nets_.find(NetKey(zone, number));
  return it == nets_.end() ? kNil : it->second;
}

int NodelistCompiler::Net(uint16_t number, uint32_t kind) {
  point_list_ = false;
  if (zone_ == kNil) {
    g_log.Level(kLogError)
        << "Error: You must define default Zone for Regional and Network verisons of nodelist.\n";
    return 0;
  }
  hub_ = kNil;
  net_ = FindNet(zone_, number);
  if (net_ == kNil) {
    net_ = NewEntry(Value(number, kind));
    Append(zone_, net_);
    nets_[NetKey(zone_, number)] = net_;
  }
  return 1;
}

int NodelistCompiler::AddNode(uint16_t number, uint32_t kind) {
  if (net_ == kNil) return Fail("Node record without HOST!");
  IndexNet(net_);
  const bool is_hub = kind == kKindHub;
  // Earlier entries of the number: the first that is no hub gives way to the new one; a hub
  // repeated makes the earlier hub current again.
  if (count_[number] != 0) {
    uint32_t e = count_[number] == 1 ? single_[number] : kNil;
    if (e == kNil) e = pool_[net_].first;
    for (; e != kNil; e = pool_[e].next) {
      uint32_t v = pool_[e].value;
      if (v == kNodelistEnd || EntryNumber(v) != number) continue;
      if (EntryKind(v) != kKindHub) {
        Uncounted(e);
        pool_[e].value = kNodelistEnd;
        break;
      }
      if (is_hub) {
        hub_ = e;
        hub_net_ = net_;
        return 1;
      }
      if (count_[number] == 1) break;  // that hub was the only one
    }
  }
  uint32_t n = NewEntry(Value(number, kind));
  if (hub_ == kNil || hub_net_ != net_) {
    Append(net_, n);
  } else {
    uint32_t after = pool_[hub_].next != kNil ? pool_[hub_].next : hub_;
    InsertAfter(net_, after, n);
  }
  Counted(n);
  return 1;
}

int NodelistCompiler::Boss(const char* line, size_t len) {
  point_list_ = true;
  char text[kMaxRead + 1];
  size_t n = len > 5 ? len - 5 : 0;
  std::memcpy(text, line + (len > 5 ? 5 : len), n);
  text[n] = '\0';
  FtnAddr a;
  a.Parse(text);
  const uint32_t other_marks = kAddrMarkMask & ~kAddrUnset;
  if (((a.zone | a.net | a.node | a.point) & other_marks) != 0 || a.Point() != 0) {
    return Fail("Bad BOSS record");
  }
  boss_ = kNil;
  uint32_t z = FindIn(root_first_, a.Zone());
  uint32_t nt = z == kNil ? kNil : FindNet(z, a.Net());
  if (nt != kNil) boss_ = FindIn(pool_[nt].first, a.Node());
  return 1;
}

void NodelistCompiler::AddPoint(uint16_t number) {
  if (boss_ == kNil) return;  // the boss is not listed: its points are dropped
  Append(boss_, NewEntry(Value(number, 0)));
}

uint32_t NodelistCompiler::NewEntry(uint32_t value) {
  pool_.push_back(Entry{value});
  return static_cast<uint32_t>(pool_.size() - 1);
}

void NodelistCompiler::Append(uint32_t parent, uint32_t e) {
  uint32_t& first = parent == kNil ? root_first_ : pool_[parent].first;
  uint32_t& last = parent == kNil ? root_last_ : pool_[parent].last;
  if (last == kNil) {
    first = e;
  } else {
    pool_[last].next = e;
  }
  last = e;
}

void NodelistCompiler::InsertAfter(uint32_t list_owner, uint32_t after, uint32_t e) {
  pool_[e].next = pool_[after].next;
  pool_[after].next = e;
  if (pool_[list_owner].last == after) pool_[list_owner].last = e;
}

uint32_t NodelistCompiler::FindIn(uint32_t first, uint16_t number) const {
  for (uint32_t e = first; e != kNil; e = pool_[e].next) {
    uint32_t v = pool_[e].value;
    if (v != kNodelistEnd && EntryNumber(v) == number) return e;
  }
  return kNil;
}

void NodelistCompiler::IndexNet(uint32_t net) {
  if (indexed_net_ == net) return;
  for (uint16_t t : touched_) {
    count_[t] = 0;
    single_[t] = kNil;
  }
  touched_.clear();
  indexed_net_ = net;
  for (uint32_t e = pool_[net].first; e != kNil; e = pool_[e].next) {
    if (pool_[e].value != kNodelistEnd) Counted(e);
  }
}

void NodelistCompiler::Counted(uint32_t e) {
  uint16_t number = EntryNumber(pool_[e].value);
  if (count_[number] == 0) touched_.push_back(number);
  ++count_[number];
  single_[number] = count_[number] == 1 ? e : kNil;
}

void NodelistCompiler::Uncounted(uint32_t e) {
  uint16_t number = EntryNumber(pool_[e].value);
  --count_[number];
  single_[number] = kNil;  // which one is left is found by a walk when needed
}

void NodelistCompiler::Serialise(std::string* out) const {
  // Each written entry takes its value and its own list's count: 8 bytes, and the root's
  // count 4 more. The buffer is cut to what was written at the end.
  size_t at = out->size();
  out->resize(at + 8 * pool_.size() + 4);
  char* end = SerialiseList(root_first_, &(*out)[at]);
  out->resize(static_cast<size_t>(end - out->data()));
}

char* NodelistCompiler::SerialiseList(uint32_t first, char* p) const {
  char* count_at = p;
  p += 4;
  uint32_t k = 0;
  for (uint32_t e = first; e != kNil; e = pool_[e].next) {
    if (pool_[e].value == kNodelistEnd) continue;
    EncodeFixed32(p, pool_[e].value);
    p += 4;
    ++k;
  }
  EncodeFixed32(count_at, k);
  for (uint32_t e = first; e != kNil; e = pool_[e].next) {
    if (pool_[e].value != kNodelistEnd) p = SerialiseList(pool_[e].first, p);
  }
  return p;
}
