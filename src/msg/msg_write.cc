// Normalising the control and trailing lines of a message and writing its text out again.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/kludge_names.h"

namespace {

// The text forms of an address, made once for a preparation when first needed: with its
// point, and without (the first up to its '.', which only a point puts there).
class AddrText {
 public:
  explicit AddrText(const FtnAddr& a) : addr_(a) {}
  const AddrText& Made() {
    if (full_len_ == 0) {
      const char* text = addr_.Text();
      full_len_ = std::strlen(text);  // at least 5 ("?:?/?"), at most 31: Text's buffer
      std::memcpy(full_, text, full_len_);
      const void* dot = std::memchr(full_, '.', full_len_);
      node_len_ = dot ? static_cast<size_t>(static_cast<const char*>(dot) - full_) : full_len_;
    }
    return *this;
  }
  const char* full() const { return full_; }
  size_t full_len() const { return full_len_; }
  size_t node_len() const { return node_len_; }

 private:
  const FtnAddr& addr_;
  char full_[32];
  size_t full_len_ = 0, node_len_ = 0;
};

std::string NewMsgIdValue(const cMSG& m) {
  char serial[16];
  // Padded to eight hex digits, so a serial of 0x8000 becomes "00008000".
  std::snprintf(serial, sizeof(serial), "%08lx", static_cast<unsigned long>(MsgSerial()));
  return m.fromAddr.ToString() + " " + serial;
}

// Makes k the line name + value. Each part is assigned only when it differs: a message
// prepared once already (an action prepares it, the writer again) mostly holds it, and the
// strings keep their room either way.
void SetLine(Kludge* k, const char* name, const char* value, size_t len) {
  if (k->name != name) k->name = name;
  k->has_name = true;
  if (k->value.size() != len || k->value.compare(0, len, value, len) != 0) {
    k->value.assign(value, len);
  }
  k->has_value = true;
}

void SetLine(Kludge* k, const char* name, const std::string& value) {
  SetLine(k, name, value.data(), value.size());
}

// The INTL value "to-node from-node" into buf (64 bytes); returns its length.
size_t IntlTextTo(AddrText* to, AddrText* from, char* buf) {
  const AddrText& t = to->Made();
  const AddrText& f = from->Made();
  std::memcpy(buf, t.full(), t.node_len());
  size_t n = t.node_len();
  buf[n++] = ' ';
  std::memcpy(buf + n, f.full(), f.node_len());
  return n + f.node_len();
}

void SetIntl(Kludge* k, AddrText* to, AddrText* from) {
  char buf[64];
  SetLine(k, "\001INTL", buf, IntlTextTo(to, from, buf));
}

// Cuts an origin value before its last "(" and appends "(" from ")"; the name becomes empty.
// A value that ends so already (a message prepared before) is left as it is.
void RewriteOrigin(Kludge* k, AddrText* from) {
  const char* text = from->Made().full();
  const size_t len = from->full_len();
  const size_t open = k->value.rfind('(');
  if (open == std::string::npos || k->value.size() != open + len + 2 ||
      k->value.back() != ')' || k->value.compare(open + 1, len, text, len) != 0) {
    if (open != std::string::npos) k->value.resize(open);
    k->value += '(';
    k->value.append(text, len);
    k->value += ')';
  }
  k->name.clear();
  k->has_name = true;
}

// Looks at the value alone, so a control line such as "^AX * Origin: A" counts too.
bool IsOrigin(const Kludge& k) { return k.has_value && IsOriginValue(k.value); }

// True when k, joined as "name value" and split again (as ReorderVias does with the tearline
// and the origin line), comes back as it is.
bool SplitsBackTheSame(const Kludge& k) {
  if (k.name.find(' ') != std::string::npos) return false;
  if (k.has_value && !k.value.empty()) return k.value.front() != ' ' && k.value.back() != ' ';
  return !k.name.empty() && !k.has_value && k.value.empty();
}

// True when ReorderVias would leave the lines as they are: neither a tearline nor an origin
// line; or every line named, one tearline at most and first, one origin line at most and
// right after it (first without one), both splitting back the same. A message prepared once
// is so, and most messages read are.
bool ViasInOrder(const Kludges& vias) {
  bool tear = false, origin = false, all_named = true;
  size_t i = 0;
  for (const Kludge& k : vias) {
    if (!k.has_name) {
      all_named = false;
    } else {
      const bool is_tear = k.name == "---";
      const bool is_origin = IsOrigin(k);
      if (is_tear || is_origin) {
        if (is_tear && is_origin) return false;
        if (is_tear ? (tear || origin || i != 0) : (origin || i != (tear ? 1u : 0u))) return false;
        if (!SplitsBackTheSame(k)) return false;
        (is_tear ? tear : origin) = true;
      }
    }
    ++i;
  }
  return (!tear && !origin) || all_named;
}

// The tearline first, the origin line second, then every other named line in order; blanked
// lines and further tearlines and origin lines are dropped. Unchanged without either.
void ReorderVias(Kludges* vias) {
  if (ViasInOrder(*vias)) return;
  Kludges out;
  auto add_joined = [&out](const Kludge& k) {
    std::string line = k.name;
    line += ' ';
    if (k.has_value) line += k.value;
    out.Add(line);
  };
  for (const Kludge& k : *vias) {
    if (k.has_name && k.name == "---") {
      add_joined(k);
      break;
    }
  }
  for (const Kludge& k : *vias) {
    if (k.has_name && IsOrigin(k)) {
      add_joined(k);
      break;
    }
  }
  if (out.Empty()) return;
  for (Kludge& k : *vias) {
    if (k.has_name && k.name != "---" && !IsOrigin(k)) out.Push(std::move(k));
  }
  std::swap(*vias, out);
}

// Appends "^A" + text as a control line.
void AddControl(Kludges* list, const std::string& text) {
  std::string line(1, kSoh);
  line += text;
  list->Add(line);
}

}  // namespace

std::string cMSG::FlagsText() const {
  static const struct {
    uint32_t flag;
    const char* word;
  } kWords[] = {{kMsgDir, "DIR "}, {kMsgImm, "IMM "}, {kMsgCfm, "CFM "}, {kMsgTfs, "TFS "},
                {kMsgKfs, "KFS "}, {kMsgLok, "LOK "}, {kMsgAs, "A/S "}};
  std::string text;
  for (const auto& w : kWords) {
    if (flags & w.flag) text += w.word;
  }
  // Every word brings its own blank; this removes the last one, so "DIR LOK " becomes "DIR LOK".
  if (!text.empty()) text.pop_back();
  return text;
}

void cMSG::PrepareKludges() {
  bool seen_intl = false, seen_msgid = false, seen_fmpt = false, seen_topt = false;
  bool seen_flags = false;
  const std::string flags_text = FlagsText();
  AddrText from(fromAddr), to(toAddr);

  for (Kludge& k : kludges) {
    if (!k.has_name) continue;
    if (NameIs(k.name, kNameIntl)) {
      seen_intl = true;
      SetIntl(&k, &to, &from);
    } else if (NameIs(k.name, kNameMsgId)) {
      seen_msgid = true;
      if (flags & kMsgNewMsgId) SetLine(&k, "\001MSGID:", NewMsgIdValue(*this));
    } else if (NameIs(k.name, kNameFmpt)) {
      seen_fmpt = true;
      if (fromAddr.Point() != 0) {
        SetLine(&k, "\001FMPT", std::to_string(fromAddr.Point()));
      } else {
        k.Blank();
      }
    } else if (NameIs(k.name, kNameTopt)) {
      seen_topt = true;
      if (toAddr.Point() != 0) {
        SetLine(&k, "\001TOPT", std::to_string(toAddr.Point()));
      } else {
        k.Blank();
      }
    } else if (NameIs(k.name, kNameFlags)) {
      seen_flags = true;
      if (!flags_text.empty()) {
        SetLine(&k, "\001FLAGS", flags_text);
      } else {
        k.Blank();
      }
    } else if (IsOrigin(k)) {
      RewriteOrigin(&k, &from);
    }
  }
  for (Kludge& k : vias) {
    if (k.has_name && IsOrigin(k)) RewriteOrigin(&k, &from);
  }

  if (g_cfg.force_intl && !seen_intl) {
    char buf[64];
    AddControl(&kludges, "INTL " + std::string(buf, IntlTextTo(&to, &from, buf)));
  }
  if (!seen_msgid) AddControl(&kludges, "MSGID: " + NewMsgIdValue(*this));
  if (fromAddr.Point() != 0 && !seen_fmpt) {
    AddControl(&kludges, "FMPT " + std::to_string(fromAddr.Point()));
  }
  if (toAddr.Point() != 0 && !seen_topt) {
    AddControl(&kludges, "TOPT " + std::to_string(toAddr.Point()));
  }
  if (!flags_text.empty() && !seen_flags) AddControl(&kludges, "FLAGS " + flags_text);

  ReorderVias(&vias);
}

std::string cMSG::KludgeText() const {
  std::string text;
  for (const Kludge& k : kludges) {
    if (k.has_name) AppendLine(&text, k.name, k.has_value, k.value);
  }
  return text;
}

int cMSG::WriteText(File* f) {
  PrepareKludges();
  int err_no = 0;
  if (!f->WriteString(KludgeText(), &err_no)) return 0;
  if (!(flags & kMsgEmpty) && !body.empty()) {
    if (!f->Write(body.data(), body.size(), &err_no)) return 0;
    if (body.back() != kCr && !f->Write("\r", 1, &err_no)) return 0;
  }
  for (const Kludge& k : vias) {
    if (!k.Save(f)) return 0;
  }
  return f->Write("", 1, &err_no) ? 1 : 0;
}

void cMSG::WriteTextTo(std::string* out) {
  out->clear();
  AppendTextTo(out);
}

namespace {

// No control line this short is ever cut (AppendLine's bound is far above it).
constexpr size_t kShortLine = 4096;

char* Put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

void cMSG::AppendTextTo(std::string* out) {
  PrepareKludges();
  // Sized first, so that the text is copied once, into its place.
  const bool with_body = !(flags & kMsgEmpty) && !body.empty();
  const bool body_cr = with_body && body.back() != kCr;
  size_t size = 1;
  bool all_short = true;
  for (const Kludge& k : kludges) {
    if (!k.has_name) continue;
    const size_t n = k.name.size() + (k.has_value ? 1 + k.value.size() : 0) + 1;
    all_short = all_short && n <= kShortLine;
    size += n;
  }
  if (with_body) size += body.size() + (body_cr ? 1 : 0);
  for (const Kludge& k : vias) {
    size += k.name.size() + (k.value.empty() ? 0 : 1 + k.value.size()) + 1;
  }
  if (!all_short) {
    // A line that may be cut: written the long way, the size an upper bound.
    out->reserve(out->size() + size);
    for (const Kludge& k : kludges) {
      if (k.has_name) AppendLine(out, k.name, k.has_value, k.value);
    }
    if (with_body) out->append(body.data(), body.size());
    if (body_cr) out->push_back(kCr);
    for (const Kludge& k : vias) k.AppendTo(out);
    out->push_back('\0');
    return;
  }
  // The bytes AppendLine, the body and Kludge::AppendTo give, put in place.
  const size_t at = out->size();
  out->resize(at + size);
  char* p = &(*out)[at];
  for (const Kludge& k : kludges) {
    if (!k.has_name) continue;
    p = Put(p, k.name);
    if (k.has_value) {
      *p++ = ' ';
      p = Put(p, k.value);
    }
    *p++ = kCr;
  }
  if (with_body) p = Put(p, body.view());
  if (body_cr) *p++ = kCr;
  for (const Kludge& k : vias) {
    p = Put(p, k.name);
    if (!k.value.empty()) {
      *p++ = ' ';
      p = Put(p, k.value);
    }
    *p++ = kCr;
  }
  *p = '\0';
}
