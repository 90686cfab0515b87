/*
 * Turns a destination address into paths under the configured outbound, in two steps.
 * OutboundBaseName makes the part without extension from g_cfg and the main address, and
 * FindOutboundFile adds an extension and settles the letter case by asking the disk. Nothing here
 * creates a file or directory, so a returned name may not exist yet, and the same call can answer
 * differently once another program has made an upper-case name.
 */
#include "outbound/outbound_name.h"

#include <cstdio>
#include <cstring>

#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/kludges.h"
#include "msg/own_addr.h"

namespace {

const char* const kPacketExt[] = {".dut", ".cut", ".hut", ".out"};
const char* const kFlowExt[] = {".dlo", ".clo", ".hlo", ".flo"};

// Keeps a kind such as kPktKindAPkt (4) from reading past the four-entry tables.
int Index(int flavour) { return (flavour >= 0 && flavour <= 3) ? flavour : 3; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// path with the letters of its last component upper-cased.
std::string UpperLast(const std::string& path) {
  std::string out = path;
  size_t slash = out.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i) {
    out[i] = Upper(out[i]);
  }
  return out;
}

bool Exists(const std::string& path, bool want_dir) {
  FileStat st;
  // A stat that fails for whatever reason counts as "not there".
  if (!Os().Stat(path, &st, nullptr)) return false;
  return want_dir ? st.is_dir : !st.is_dir;
}

// The directory prefix + tail (tail in lower case) as it exists, with tail upper-cased when
// only that form exists.
std::string ExistingDir(const std::string& prefix, const std::string& tail) {
  std::string lower = prefix + tail;
  if (Exists(lower, true)) return lower;
  std::string upper = tail;
  for (char& c : upper) c = Upper(c);
  upper.insert(0, prefix);
  // A tail without letters, such as ".001", is the same in both cases and needs no second stat.
  if (upper != lower && Exists(upper, true)) return upper;
  return lower;
}

// Writes v in lower-case hex with at least width digits (as "%0*x" would) at out; returns the
// end. Every packet opened names its node this way.
char* Hex(unsigned v, int width, char* out) {
  // Eight digits hold a 32-bit value. They are gathered lowest first and copied out backwards:
  // 0x159 at width 4 gives "0159". No NUL is written, so the caller ends the string or keeps the
  // returned end.
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v != 0);
  for (int i = n; i < width; ++i) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

const char* PacketExtension(int flavour) { return kPacketExt[Index(flavour)]; }
const char* FlowExtension(int flavour) { return kFlowExt[Index(flavour)]; }

std::string OutboundBaseName(const FtnAddr& addr) {
  char buf[64];
  if (g_cfg.use_aso) {
    std::string base = g_cfg.outbound;
    if (base.empty() || base.back() != '/') base += '/';
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", addr.Zone(), addr.Net(), addr.Node(),
                  addr.Point());
    return base + buf;
  }
  std::string dir = RemoveTrailingSlash(g_cfg.outbound);
  if (addr.Zone() != MainAddress().Zone()) {
    char* p = buf;
    *p++ = '.';
    *Hex(addr.Zone(), 3, p) = '\0';
    dir = ExistingDir(dir, buf);
  }
  // The inner call writes the net and returns where the node starts: 345 and 6 give "01590006".
  char* const node_end = Hex(addr.Node(), 4, Hex(addr.Net(), 4, buf));
  if (addr.Point() != 0) {
    const std::string node_name = std::string(buf, node_end) + ".pnt";
    // node_name has its own copy of the digits, so buf is free for the point. The four zeros pad
    // it to eight digits: point 7 gives "/00000007".
    std::memcpy(buf, "/0000", 5);
    *Hex(addr.Point(), 4, buf + 5) = '\0';
    return ExistingDir(dir + "/", node_name) + buf;
  }
  dir += '/';
  dir.append(buf, node_end);
  return dir;
}

bool FindOutboundFile(const std::string& base, const char* ext, std::string* path) {
  *path = base + ext;
  if (Exists(*path, false)) return true;
  // Only the file name changes case here; OutboundBaseName has already settled the directories.
  std::string upper = UpperLast(*path);
  if (upper != *path && Exists(upper, false)) {
    *path = upper;
    return true;
  }
  return false;
}

std::string OutboundFile(const std::string& base, const char* ext) {
  std::string path;
  FindOutboundFile(base, ext, &path);
  return path;
}

std::string FlowNameFor(const std::string& name) {
  std::string out = name;
  const size_t n = out.size();
  if (n < 2) return out + "lo";
  const bool upper = out[n - 1] >= 'A' && out[n - 1] <= 'Z';
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  // The dot must belong to the file name, not a directory, with exactly three characters after it.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && n - dot == 4 &&
      Lower(out[n - 3]) == 'o' && Lower(out[n - 2]) == 'u' && Lower(out[n - 1]) == 't') {
    out.replace(dot + 1, 3, upper ? "FLO" : "flo");
    return out;
  }
  out.replace(n - 2, 2, upper ? "LO" : "lo");
  return out;
}

std::string NewAPktName() {
  const std::string dir = RemoveTrailingSlash(g_cfg.apkt_dir);
  char buf[32];
  for (;;) {
    std::snprintf(buf, sizeof buf, "/%08lx.pkt", static_cast<unsigned long>(MsgSerial()));
    std::string path = dir + buf;
    // Exists passes over directories, so CheckAccess also rules out one with the lower-case name.
    if (!Exists(path, false) && !Exists(UpperLast(path), false) &&
        !Os().CheckAccess(path, Access::kExists, nullptr)) {
      return path;
    }
  }
}
