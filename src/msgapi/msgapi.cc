// The area-level entry points: the start-up call, the error code and the reading of zone and
// point information from control lines (the dispatch on the storage type is msgapi_open.cc).

#include "msgapi/msgapi.h"

#include <cstring>

namespace {

uint16_t g_msgapi_err = MERR_NONE;
uint16_t g_def_zone = 0;

constexpr uint16_t kApiVersion = 2;
constexpr uint16_t kApiSubversion = 0x252;

// Reads "zone:net/node" at *p (skipping leading blanks); advances *p. 1 when all three parts
// were numbers.
int ParseZoneNetNode(const char** p, NETADDR* out) {
  const char* s = *p;
  while (*s == ' ') ++s;
  unsigned vals[3] = {0, 0, 0};
  const char seps[3] = {':', '/', '\0'};
  for (int i = 0; i < 3; ++i) {
    if (*s < '0' || *s > '9') return 0;
    unsigned long v = 0;
    while (*s >= '0' && *s <= '9') {
      v = v * 10 + static_cast<unsigned>(*s - '0');
      if (v > 0xFFFF) return 0;
      ++s;
    }
    vals[i] = static_cast<unsigned>(v);
    if (seps[i] != '\0') {
      if (*s != seps[i]) return 0;
      ++s;
    }
  }
  out->zone = static_cast<uint16_t>(vals[0]);
  out->net = static_cast<uint16_t>(vals[1]);
  out->node = static_cast<uint16_t>(vals[2]);
  *p = s;
  return 1;
}

// The decimal number at p (leading blanks skipped), or -1.
long ParsePoint(const char* p) {
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return -1;
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > 0xFFFF) return -1;
    ++p;
  }
  return v;
}

// Value after "\x01NAME" (NAME followed by a blank or NUL/^A) in ctrl, or null.
const char* FindCtrl(const char* ctrl, const char* name) {
  size_t n = std::strlen(name);
  for (const char* p = std::strchr(ctrl, '\x01'); p != nullptr; p = std::strchr(p + 1, '\x01')) {
    if (std::strncmp(p + 1, name, n) == 0) return p + 1 + n;
  }
  return nullptr;
}

}  // namespace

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
  if (const char* p = FindCtrl(ctrl, "INTL ")) {
    NETADDR d, o;
    // Destination first; the zones count only when net/node agree (else gate-routed).
    if (ParseZoneNetNode(&p, &d) && ParseZoneNetNode(&p, &o)) {
      if (d.net == dest->net && d.node == dest->node) dest->zone = d.zone;
      if (o.net == orig->net && o.node == orig->node) orig->zone = o.zone;
    }
  }
  if (const char* p = FindCtrl(ctrl, "FMPT")) {
    long v = ParsePoint(p);
    if (v >= 0) orig->point = static_cast<uint16_t>(v);
  }
  if (const char* p = FindCtrl(ctrl, "TOPT")) {
    long v = ParsePoint(p);
    if (v >= 0) dest->point = static_cast<uint16_t>(v);
  }
}
