// Normalising the control and trailing lines of a message and writing its text out again.

#include <cstdio>
#include <string>
#include <utility>

#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/kludge_names.h"

namespace {

// The text form of an address taken with point 0 (so without point).
std::string NodeText(const FtnAddr& a) {
  // Changes a copy: the message must keep its point, which PrepareKludges still needs for FMPT and
  // TOPT.
  FtnAddr node = a;
  node.point = 0;
  return node.ToString();
}

// Destination first, then sender, the order in which the parser reads them.
std::string IntlValue(const cMSG& m) { return NodeText(m.toAddr) + " " + NodeText(m.fromAddr); }

std::string NewMsgIdValue(const cMSG& m) {
  char serial[16];
  // Padded to eight hex digits, so a serial of 0x8000 becomes "00008000".
  std::snprintf(serial, sizeof(serial), "%08lx", static_cast<unsigned long>(MsgSerial()));
  return m.fromAddr.ToString() + " " + serial;
}

// Sets both marks, so a line that had no value is written with its new one.
void SetLine(Kludge* k, const char* name, std::string value) {
  k->name = name;
  k->has_name = true;
  k->value = std::move(value);
  k->has_value = true;
}

// Cuts an origin value before its last "(" and appends "(" from ")"; the name becomes empty.
void RewriteOrigin(Kludge* k, const FtnAddr& from) {
  // Everything from the last "(" on is replaced, including text behind the ")". Without any "("
  // the address goes straight to the end: "Station" becomes "Station(2:345/6)".
  size_t open = k->value.rfind('(');
  if (open != std::string::npos) k->value.resize(open);
  k->value += '(';
  k->value += from.Text();
  k->value += ')';
  // With an empty name the line is written as a blank and the value, which gives " * Origin: ...";
  // has_name must stay true or the line would be left out.
  k->name.clear();
  k->has_name = true;
}

// Looks at the value alone, so a control line such as "^AX * Origin: A" counts too.
bool IsOrigin(const Kludge& k) { return k.has_value && IsOriginValue(k.value); }

// The tearline first, the origin line second, then every other named line in order; blanked
// lines and further tearlines and origin lines are dropped. Unchanged without either.
void ReorderVias(Kludges* vias) {
  Kludges out;
  // Joins name and value and lets Add split them afresh; the originals stay in place for the loops
  // that follow.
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
  // Moves the lines out of the old list, which is safe for the result because the swap below
  // replaces that list as a whole.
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

// Updates the lines that are there in place, then appends the missing ones, so existing lines keep
// their position. The record itself is changed, and a second call finds the added lines and adds
// none again.
void cMSG::PrepareKludges() {
  bool seen_intl = false, seen_msgid = false, seen_fmpt = false, seen_topt = false;
  bool seen_flags = false;
  const std::string flags_text = FlagsText();

  for (Kludge& k : kludges) {
    // A blanked line does not count as seen: if the point becomes non-zero later, a new FMPT line
    // is appended.
    if (!k.has_name) continue;
    if (NameIs(k.name, kNameIntl)) {
      seen_intl = true;
      SetLine(&k, "\001INTL", IntlValue(*this));
    } else if (NameIs(k.name, kNameMsgId)) {
      seen_msgid = true;
      // The flag is not cleared here, so each further call asks for another serial.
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
      // Tested last, so a line with one of the known names is never turned into an origin line.
      RewriteOrigin(&k, fromAddr);
    }
  }
  for (Kludge& k : vias) {
    if (k.has_name && IsOrigin(k)) RewriteOrigin(&k, fromAddr);
  }

  if (g_cfg.force_intl && !seen_intl) AddControl(&kludges, "INTL " + IntlValue(*this));
  if (!seen_msgid) AddControl(&kludges, "MSGID: " + NewMsgIdValue(*this));
  if (fromAddr.Point() != 0 && !seen_fmpt) {
    AddControl(&kludges, "FMPT " + std::to_string(fromAddr.Point()));
  }
  if (toAddr.Point() != 0 && !seen_topt) {
    AddControl(&kludges, "TOPT " + std::to_string(toAddr.Point()));
  }
  if (!flags_text.empty() && !seen_flags) AddControl(&kludges, "FLAGS " + flags_text);

  // Has to come after the origin lines are rewritten, because it keeps only the first of them.
  ReorderVias(&vias);
}

std::string cMSG::KludgeText() const {
  std::string text;
  for (const Kludge& k : kludges) {
    if (k.has_name) AppendLine(&text, k.name, k.has_value, k.value);
  }
  return text;
}

// Returns 1 when everything was written and 0 at the first failed write; the bytes before it stay
// in the file, and the record has been normalised either way.
int cMSG::WriteText(File* f) {
  PrepareKludges();
  int err_no = 0;
  if (!f->WriteString(KludgeText(), &err_no)) return 0;
  if (!(flags & kMsgEmpty) && !body.empty()) {
    if (!f->WriteString(body, &err_no)) return 0;
    // Ends the body with CR so that the first trailing line starts on a line of its own.
    if (body.back() != kCr && !f->Write("\r", 1, &err_no)) return 0;
  }
  for (const Kludge& k : vias) {
    if (!k.Save(f)) return 0;
  }
  // One byte of the empty literal is its NUL, the end mark of the text.
  return f->Write("", 1, &err_no) ? 1 : 0;
}

void cMSG::WriteTextTo(std::string* out) {
  PrepareKludges();
  *out = KludgeText();
  size_t tail = 0;
  // The 2 stands for the blank between name and value and for the CR.
  for (const Kludge& k : vias) tail += k.name.size() + k.value.size() + 2;
  out->reserve(out->size() + body.size() + 1 + tail + 1);
  if (!(flags & kMsgEmpty) && !body.empty()) {
    out->append(body);
    if (body.back() != kCr) out->push_back(kCr);
  }
  for (const Kludge& k : vias) k.AppendTo(out);
  out->push_back('\0');
}
