// The area-level entry points: the start-up call, the error code and the reading of zone and
// point information from control lines (the dispatch on the storage type is msgapi_open.cc).

#include "msgapi/msgapi.h"

#include <cstring>

#include "core/platform.h"

namespace {

uint16_t g_msgapi_err = MERR_NONE;
uint16_t g_def_zone = 0;

constexpr uint16_t kApiVersion = 2;
constexpr uint16_t kApiSubversion = 0x252;

// The decimal number at *p (one digit at least, no prefix of it above 0xFFFF), never past
// end, into *out; advances *p. False when there is none.
inline bool TakeNumber(const char** p, const char* end, unsigned* out) {
  const char* s = *p;
  const char* const first = s;
  unsigned v = 0;
  while (s < end) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*s)) - '0';
    if (digit > 9) break;
    v = v * 10 + digit;
    if (v > 0xFFFF) return false;
    ++s;
  }
  if (s == first) return false;
  *out = v;
  *p = s;
  return true;
}

// Reads "zone:net/node" at *p (skipping leading blanks), never past end; advances *p. 1 when
// all three parts were numbers.
int ParseZoneNetNode(const char** p, const char* end, NETADDR* out) {
  const char* s = *p;
  while (s < end && *s == ' ') ++s;
  unsigned zone, net, node;
  if (!TakeNumber(&s, end, &zone) || s == end || *s++ != ':') return 0;
  if (!TakeNumber(&s, end, &net) || s == end || *s++ != '/') return 0;
  if (!TakeNumber(&s, end, &node)) return 0;
  out->zone = static_cast<uint16_t>(zone);
  out->net = static_cast<uint16_t>(net);
  out->node = static_cast<uint16_t>(node);
  *p = s;
  return 1;
}

// The decimal number at p (leading blanks skipped, never past end), or -1.
long ParsePoint(const char* p, const char* end) {
  while (p < end && *p == ' ') ++p;
  if (p == end || *p < '0' || *p > '9') return -1;
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > 0xFFFF) return -1;
    ++p;
  }
  return v;
}

bool HasName(const char* p, const char* end, const char* name, size_t n) {
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, name, n) == 0;
}

}  // namespace

size_t MsgArea::StoreNewMsgs(const NewMsg* msgs, size_t n, uint32_t* uids) {
  for (size_t i = 0; i < n; ++i) {
    const NewMsg& m = msgs[i];
    std::unique_ptr<MsgHandle> h = OpenMsg(MOPEN_CREATE, 0);
    if (!h) return i;
    const uint32_t tl = static_cast<uint32_t>(m.text.size());
    const int r = h->WriteMsg(0, &m.xmsg, m.text.data(), tl, tl,
                              static_cast<uint32_t>(m.ctrl.size()), m.ctrl.data());
    h->CloseMsg();
    if (r != 0) return i;
    if (uids == nullptr) continue;
    // A new message is the last one.
    uids[i] = 0;
    XMSG stored;
    std::unique_ptr<MsgHandle> last = OpenMsg(MOPEN_READ, NumMsg());
    if (last && last->ReadMsg(&stored, 0, 0, nullptr, 0, nullptr) != static_cast<uint32_t>(-1)) {
      uids[i] = stored.umsgid;
    }
  }
  return n;
}

int MsgHandle::ViewMsgParts(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
                            uint32_t* textlen, const char** trailer, uint32_t* trailerlen) {
  *trailer = "";
  *trailerlen = 0;
  return ViewMsg(xmsg, ctrl, ctrllen, text, textlen);
}

int MsgArea::CheckNewMsg(const NewMsg&) { return 1; }

int MsgArea::Revalidate() { return 0; }

int MsgArea::SameFiles() { return 0; }

FileId IdOf(File* f) {
  FileId id;
  if (f == nullptr || !f->Identity(&id.dev, &id.ino)) id = FileId();
  return id;
}

bool NamesFile(const std::string& path, const FileId& id) {
  FileStat st;
  if (id.ino == 0 || !Os().Stat(path, &st, nullptr)) return false;
  return st.dev == id.dev && st.ino == id.ino;
}

uint16_t MsgApiErr() { return g_msgapi_err; }
void SetMsgApiErr(uint16_t code) { g_msgapi_err = code; }

int MsgOpenApi(MInf* minf) {
  if (minf != nullptr) {
    g_def_zone = minf->def_zone;
    minf->haveshare = 1;
    if (minf->req_version >= 2 && minf->req_version < 50) {
      minf->smapi_version = kApiVersion;
      minf->smapi_subversion = kApiSubversion;
    }
  }
  return 0;
}

void ConvertControlInfo(const char* ctrl, NETADDR* orig, NETADDR* dest) {
  if (ctrl == nullptr) return;
  ConvertControlInfo(ctrl, std::strlen(ctrl), orig, dest);
}

namespace {

// The first INTL, FMPT and TOPT entries among those that begin at the ^A bytes seen so far.
struct ControlEntries {
  const char* intl = nullptr;
  const char* fmpt = nullptr;
  const char* topt = nullptr;

  // The entry whose ^A is at p (the information ends at end).
  void See(const char* p, const char* end) {
    const char* s = p + 1;
    if (intl == nullptr && HasName(s, end, "INTL ", 5)) {
      intl = s + 5;
    } else if (fmpt == nullptr && HasName(s, end, "FMPT", 4)) {
      fmpt = s + 4;
    } else if (topt == nullptr && HasName(s, end, "TOPT", 4)) {
      topt = s + 4;
    }
  }

  void Apply(const char* end, NETADDR* orig, NETADDR* dest) const {
    if (intl != nullptr) {
      NETADDR d, o;
      const char* p = intl;
      // Destination first; the zones count only when net/node agree (else gate-routed).
      if (ParseZoneNetNode(&p, end, &d) && ParseZoneNetNode(&p, end, &o)) {
        if (d.net == dest->net && d.node == dest->node) dest->zone = d.zone;
        if (o.net == orig->net && o.node == orig->node) orig->zone = o.zone;
      }
    }
    if (fmpt != nullptr) {
      long v = ParsePoint(fmpt, end);
      if (v >= 0) orig->point = static_cast<uint16_t>(v);
    }
    if (topt != nullptr) {
      long v = ParsePoint(topt, end);
      if (v >= 0) dest->point = static_cast<uint16_t>(v);
    }
  }
};

}  // namespace

void ConvertControlInfo(const char* ctrl, size_t len, NETADDR* orig, NETADDR* dest) {
  if (ctrl == nullptr) return;
  const char* end = ctrl + len;
  if (const void* nul = std::memchr(ctrl, '\0', len)) end = static_cast<const char*>(nul);
  // One pass: the first entry of each name counts.
  ControlEntries found;
  for (const char* p = static_cast<const char*>(std::memchr(ctrl, '\x01', end - ctrl));
       p != nullptr; p = static_cast<const char*>(std::memchr(p + 1, '\x01', end - p - 1))) {
    found.See(p, end);
  }
  found.Apply(end, orig, dest);
}

void ConvertControlLines(const char* const* soh, size_t n, const char* end, NETADDR* orig,
                         NETADDR* dest) {
  ControlEntries found;
  for (size_t i = 0; i < n; ++i) found.See(soh[i], end);
  found.Apply(end, orig, dest);
}
