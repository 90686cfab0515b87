#ifndef SULVEX_MSGAPI_JAM_TEST_UTIL_H_
#define SULVEX_MSGAPI_JAM_TEST_UTIL_H_

// Helpers of the storage tests (JAM, and Squish for ViewAgrees): messages to write and
// everything a reader gets back.

#include <cstring>
#include <memory>
#include <string>

#include "msgapi/msgapi.h"

namespace jamtest {

inline XMSG MakeXmsg(const char* from, const char* to, const char* subj, NETADDR orig,
                     NETADDR dest, uint32_t attr = 0) {
  XMSG x;
  std::strncpy(x.from, from, sizeof x.from - 1);
  std::strncpy(x.to, to, sizeof x.to - 1);
  std::strncpy(x.subj, subj, sizeof x.subj - 1);
  x.orig = orig;
  x.dest = dest;
  x.attr = attr;
  x.date_written.date = static_cast<uint16_t>(18 | (12 << 5) | ((2026 - 1980) << 9));
  x.date_written.time = static_cast<uint16_t>((30 / 2) | (5 << 5) | (21 << 11));
  return x;
}

// Writes a new message; 1 on success.
inline int WriteNew(MsgArea* area, const XMSG& x, const std::string& ctrl,
                    const std::string& text) {
  std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_CREATE, 0);
  if (!m) return 0;
  int r = m->WriteMsg(0, &x, text.c_str(), static_cast<uint32_t>(text.size() + 1),
                      static_cast<uint32_t>(text.size() + 1),
                      static_cast<uint32_t>(ctrl.size() + 1), ctrl.c_str());
  return m->CloseMsg() == 0 && r == 0;
}

struct ReadBack {
  bool ok = false;
  XMSG xmsg;
  std::string ctrl;
  std::string text;
};

inline ReadBack ReadAll(MsgArea* area, uint32_t n) {
  ReadBack r;
  std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
  if (!m) return r;
  uint32_t tl = m->GetTextLen(), cl = m->GetCtrlLen();
  std::string text(tl + 1, '\0'), ctrl(cl + 1, '\0');
  uint32_t got = m->ReadMsg(&r.xmsg, 0, tl, &text[0], cl, &ctrl[0]);
  if (got == 0xFFFFFFFFu) return r;
  r.text = text.substr(0, got);
  r.ctrl = ctrl.substr(0, cl);
  r.ok = m->CloseMsg() == 0;
  return r;
}

// True when ViewMsg of message n shows what ReadMsg copies (up to the first NUL of each), or
// declines (a reader then copies).
inline bool ViewAgrees(MsgArea* area, uint32_t n) {
  std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
  if (!m) return true;
  XMSG x;
  const char *ctrl = nullptr, *text = nullptr;
  uint32_t cl = 0, tl = 0;
  if (!m->ViewMsg(&x, &ctrl, &cl, &text, &tl)) return true;
  std::string c(ctrl, cl), t(text, tl);
  m.reset();
  ReadBack r = ReadAll(area, n);
  auto cut = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  return r.ok && cut(r.ctrl) == cut(c) && cut(r.text) == cut(t) &&
         std::memcmp(r.xmsg.subj, x.subj, sizeof x.subj) == 0;
}

}  // namespace jamtest

#endif  // SULVEX_MSGAPI_JAM_TEST_UTIL_H_
