// The 32 template macros and the expansion of one line.

#include "report/template_macros.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/fido_date.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/version.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "nodelist/nodelists.h"

namespace {

// A new macro needs three things: an enumerator here, a row in kMacros and a case in Value.
// Without the case, Value falls to its default and the macro expands to an empty string.
enum class Macro {
  kNodelists, kToName, kFromName, kSubject, kMsgHeader, kMsgKludges, kMsgVias, kMsgAttr,
  kSysop, kFromAddr, kToAddr, kMyAddr, kMsgBody, kMsgDate, kDate, kMsgAge, kMaxAge,
  kMsgOrigin, kMsgTearline, kMsgNOrigin, kMsgNTearline, kMsgAttachSize, kMaxAttachSize,
  kOrigin, kTearline, kMsgLoops, kMsgAreaName, kMsgSize, kMsgLines, kMsgRoutedVia, kMsgID,
  kMsgReply,
};

struct MacroName {
  const char* name;
  Macro macro;
};

// The names stand without the "@". ExpandLine collects letters alone, so a name with a digit or a
// hyphen could not be reached from a template. Whole names are compared, never prefixes, so
// "Origin" and "MsgOrigin" do not get in each other's way and the order of the rows is free.
constexpr MacroName kMacros[] = {
    {"Nodelists", Macro::kNodelists},       {"ToName", Macro::kToName},
    {"FromName", Macro::kFromName},         {"Subject", Macro::kSubject},
    {"MsgHeader", Macro::kMsgHeader},       {"MsgKludges", Macro::kMsgKludges},
    {"MsgVias", Macro::kMsgVias},           {"MsgAttr", Macro::kMsgAttr},
    {"Sysop", Macro::kSysop},               {"FromAddr", Macro::kFromAddr},
    {"ToAddr", Macro::kToAddr},             {"MyAddr", Macro::kMyAddr},
    {"MsgBody", Macro::kMsgBody},           {"MsgDate", Macro::kMsgDate},
    {"Date", Macro::kDate},                 {"MsgAge", Macro::kMsgAge},
    {"MaxAge", Macro::kMaxAge},             {"MsgOrigin", Macro::kMsgOrigin},
    {"MsgTearline", Macro::kMsgTearline},   {"MsgNOrigin", Macro::kMsgNOrigin},
    {"MsgNTearline", Macro::kMsgNTearline}, {"MsgAttachSize", Macro::kMsgAttachSize},
    {"MaxAttachSize", Macro::kMaxAttachSize}, {"Origin", Macro::kOrigin},
    {"Tearline", Macro::kTearline},         {"MsgLoops", Macro::kMsgLoops},
    {"MsgAreaName", Macro::kMsgAreaName},   {"MsgSize", Macro::kMsgSize},
    {"MsgLines", Macro::kMsgLines},         {"MsgRoutedVia", Macro::kMsgRoutedVia},
    {"MsgID", Macro::kMsgID},               {"MsgReply", Macro::kMsgReply},
};

// The blank in front of the asterisk is not part of a stored value, so it is missing here too; the
// output strings in Value put it back.
constexpr const char kOriginPrefix[] = "* Origin:";
// sizeof counts the closing NUL, hence the minus 1: the prefix is 9 characters long.
constexpr size_t kOriginPrefixLen = sizeof(kOriginPrefix) - 1;

// a need not end in a NUL, as it may point into the middle of a template line; b must. The length
// test comes first, so b[i] stays inside b in the loop. Only ASCII letters are folded, which keeps
// the result independent of the locale.
bool SameIgnoringCase(const char* a, size_t len, const char* b) {
  if (std::strlen(b) != len) return false;
  for (size_t i = 0; i < len; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A name or subject field up to its NUL or its end.
std::string Field(const char* field, size_t size) {
  // A field that is filled to its last byte has no NUL, so the search is bounded by size and the
  // whole field is then taken.
  const void* nul = std::memchr(field, 0, size);
  return std::string(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                                : size);
}

std::string Number(long long v) { return std::to_string(v); }

// A value shorter than the prefix compares unequal, so it needs no length test of its own.
bool IsOrigin(const Kludge& k) {
  return k.has_value && k.value.compare(0, kOriginPrefixLen, kOriginPrefix) == 0;
}
// The name must be exactly "---"; the text after it, such as "GoldED", is in the value.
bool IsTearline(const Kludge& k) { return k.has_name && k.name == "---"; }

// The first line of kludges, then vias, for which pred holds; null when none.
template <typename Pred>
const Kludge* FindLine(const cMSG& m, Pred pred) {
  // Kludges are searched first, so a control line there wins over one of the same name among the
  // vias. The pointer returned leads into the message's own list and must not outlive a change to
  // it.
  for (const Kludge& k : m.kludges) {
    if (pred(k)) return &k;
  }
  for (const Kludge& k : m.vias) {
    if (pred(k)) return &k;
  }
  return nullptr;
}

// The value of the first line named "\001" + name (ignoring case); "Unknown" when none.
std::string ControlValue(const cMSG& m, const char* name) {
  // The caller passes the name with its colon, as in "MSGID:", because the colon is part of the
  // stored name.
  const std::string full = std::string("\001") + name;
  const Kludge* k = FindLine(m, [&](const Kludge& l) {
    return l.has_name && SameIgnoringCase(l.name.data(), l.name.size(), full.c_str());
  });
  // A line that is present but has no text, such as a bare "\001MSGID:", counts as missing.
  if (!k || !k->has_value || k->value.empty()) return "Unknown";
  return k->value;
}

// Control or trailing lines in their neutral form, one per output line.
std::string LinesText(const Kludges& list) {
  std::string out;
  const size_t n = list.Count();
  for (size_t i = 0; i < n; ++i) {
    const Kludge& k = list[i];
    // Tearline and origin have macros of their own and are left out here.
    if (IsTearline(k) || IsOrigin(k)) continue;
    if (k.has_name) {
      // The control byte becomes a visible "@": "\001PID: x" gives "@PID: x". Copying from index 1
      // skips the byte itself.
      if (!k.name.empty() && k.name[0] == '\001') {
        out += '@';
        out.append(k.name, 1, std::string::npos);
      } else if (k.name.compare(0, 8, "SEEN-BY:") == 0) {
        // Both spellings are 8 characters long, so the copy resumes at index 8 with whatever
        // follows the colon in the name.
        out += "SEEN+BY:";
        out.append(k.name, 8, std::string::npos);
      } else {
        out += k.name;
      }
    }
    // The blank between name and value is not stored and is put back here. A line without a name
    // therefore starts with a blank.
    if (k.has_value) {
      out += ' ';
      out += k.value;
    }
    // The test looks at the position in the list, not at whether a later line is printed. With a
    // SEEN-BY line followed by an origin, the origin is skipped but the line feed after SEEN-BY
    // stays.
    if (i + 1 < n) out += '\n';
  }
  return out;
}

// The body with each CR next to a line feed dropped and one final CR or LF removed.
std::string BodyText(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  // Neighbours are looked up in body, not in out, so both CR LF and LF CR shrink to one LF, while
  // a lone CR is kept. "A\r\nB\n\rC\r\r" becomes "A\nB\nC\r\r", and the step after the loop takes
  // off one CR, leaving "A\nB\nC\r".
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' && ((i > 0 && body[i - 1] == '\n') ||
                      (i + 1 < body.size() && body[i + 1] == '\n'))) {
      continue;
    }
    out += c;
  }
  if (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Month names come from a table instead of strftime, so they stay English in any locale. The text
// is empty when the local time cannot be had.
std::string DateText() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!Os().LocalTime(Os().Now(), &tm)) return std::string();
  char buf[64];
  // The double modulo keeps the index within 0 to 11 even for a negative month: -1 gives (-1 + 12)
  // % 12 = 11. tm_year counts from 1900.
  std::snprintf(buf, sizeof(buf), "%02d %s %d %02d:%02d:%02d", tm.tm_mday,
                kMonths[(tm.tm_mon % 12 + 12) % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::string NodelistNames() {
  std::string out;
  return *g_nodelists.Names(&out);
}

// Zero means "not set". An own value of 7 with a global 14 gives "7", 0 with 14 gives "14", and 0
// with 0 gives "NA". A negative value is printed as its unsigned counterpart.
std::string SettingOrNA(int own, int global) {
  if (own != 0) return std::to_string(static_cast<unsigned>(own));
  if (global != 0) return std::to_string(static_cast<unsigned>(global));
  return "NA";
}

// Works in two stages: the first switch answers the macros that can do without a message, the
// second runs after the null test and may use src freely. A macro that reads the message belongs
// in the second.
std::string Value(Macro macro, const MacroContext& ctx) {
  // Macros that need no message.
  switch (macro) {
    case Macro::kNodelists: return NodelistNames();
    case Macro::kSysop: return g_cfg.has_sysop_name ? g_cfg.sysop_name : std::string();
    case Macro::kDate: return DateText();
    case Macro::kMaxAge:
      return SettingOrNA(ctx.owner ? ctx.owner->max_age : 0, g_cfg.max_age);
    case Macro::kMaxAttachSize:
      return SettingOrNA(ctx.owner ? ctx.owner->max_attach_size : 0,
                         g_cfg.max_attach_size);
    // The configured text replaces program name and version, but not the leading "--- ".
    case Macro::kTearline:
      return std::string("--- ") +
             (g_cfg.has_tearline ? g_cfg.tearline : std::string("Sulvex ") + kVersion);
    default: break;
  }
  // The macro is still recognised, so its name vanishes from the output instead of being copied.
  if (!ctx.source) return std::string();
  const cMSG& src = *ctx.source;
  // dst matters for @MyAddr and @Origin; the other message macros describe the source.
  const cMSG& dst = ctx.destination ? *ctx.destination : src;
  switch (macro) {
    case Macro::kToName: return Field(src.toName, sizeof(src.toName));
    case Macro::kFromName: return Field(src.fromName, sizeof(src.fromName));
    case Macro::kSubject: return Field(src.subject, sizeof(src.subject));
    case Macro::kMsgHeader:
      return "From: " + Field(src.fromName, sizeof(src.fromName)) + " (" +
             src.fromAddr.ToString() + ")\nTo  : " + Field(src.toName, sizeof(src.toName)) +
             " (" + src.toAddr.ToString() + ")\nSubj: " +
             Field(src.subject, sizeof(src.subject)) + "\nDate: " + FidoDateText(src.written) +
             "\nAttr: " + src.AttrText();
    case Macro::kMsgKludges: return LinesText(src.kludges);
    case Macro::kMsgVias: return LinesText(src.vias);
    case Macro::kMsgAttr: return src.AttrText();
    case Macro::kFromAddr: return src.fromAddr.ToString();
    case Macro::kToAddr: return src.toAddr.ToString();
    case Macro::kMyAddr: return AkaFor(dst.toAddr).ToString();
    case Macro::kMsgBody: return BodyText(src.body);
    case Macro::kMsgDate: return FidoDateText(src.written);
    case Macro::kMsgAge: return Number(MessageAgeDays(src));
    // The two differ twice. @MsgOrigin changes the asterisk to a plus and gives nothing when there
    // is no origin line; @MsgNOrigin keeps the real form and makes up a default line. The substr
    // drops the 9 characters of the prefix and keeps the blank after the colon.
    case Macro::kMsgOrigin:
    case Macro::kMsgNOrigin: {
      const Kludge* k = FindLine(src, IsOrigin);
      const char* lead = macro == Macro::kMsgOrigin ? " + Origin:" : " * Origin:";
      if (k) return lead + k->value.substr(kOriginPrefixLen);
      if (macro == Macro::kMsgOrigin) return std::string();
      return " * Origin: Default Sulvex origin. (" + src.fromAddr.ToString() + ")";
    }
    // The same pair for the tearline: "-+- GoldED" or nothing, against "--- GoldED" or a line with
    // program name and version. A tearline without text gives the bare lead, with no blank after
    // it.
    case Macro::kMsgTearline:
    case Macro::kMsgNTearline: {
      const Kludge* k = FindLine(src, IsTearline);
      const char* lead = macro == Macro::kMsgTearline ? "-+-" : "---";
      if (k) return k->has_value ? lead + (" " + k->value) : std::string(lead);
      if (macro == Macro::kMsgTearline) return std::string();
      return std::string("--- Sulvex ") + kVersion;
    }
    case Macro::kMsgAttachSize: return Number(static_cast<long long>(src.AttachSize()));
    // Without a configured origin the text is empty but both blanks remain, as in " * Origin:
    // (2:345/6)".
    case Macro::kOrigin:
      return " * Origin: " + (g_cfg.has_origin ? g_cfg.origin : std::string()) + " (" +
             dst.fromAddr.ToString() + ")";
    case Macro::kMsgLoops: {
      // A null loop string means there is nothing to count, and the macro gives 0.
      const std::string* loop = EffectiveLoopStr(ctx.owner);
      return Number(loop ? src.CountLoops(loop->c_str()) : 0);
    }
    case Macro::kMsgAreaName:
      // The area name is used for messages flagged as echomail; otherwise the field is ignored.
      return (src.flags & kMsgEcho) ? Field(src.areaName, sizeof(src.areaName)) : "Unknown";
    case Macro::kMsgSize: return Number(static_cast<long long>(src.Size()));
    case Macro::kMsgLines: return Number(src.Lines());
    case Macro::kMsgRoutedVia: return Field(src.routedVia, sizeof(src.routedVia));
    case Macro::kMsgID: return ControlValue(src, "MSGID:");
    case Macro::kMsgReply: return ControlValue(src, "REPLY:");
    default: return std::string();
  }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// *value is assigned on a match alone and keeps its old content when the result is false.
bool MacroValue(const char* name, size_t len, const MacroContext& ctx, std::string* value) {
  for (const MacroName& m : kMacros) {
    if (SameIgnoringCase(name, len, m.name)) {
      *value = Value(m.macro, ctx);
      return true;
    }
  }
  return false;
}

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and opens the string again. Other characters are literal there and are copied.
    // Empty text gives '', which the shell still passes as an argument.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// A single pass from left to right. Inserted values are not scanned again, so an "@" in a subject
// or body does not start another macro.
void ExpandLine(const char* text, size_t len, const MacroContext& ctx, MacroQuoting quoting,
                std::string* out) {
  const void* nul = std::memchr(text, 0, len);
  if (nul) len = static_cast<size_t>(static_cast<const char*>(nul) - text);
  std::string value;
  size_t i = 0;
  while (i < len) {
    const char c = text[i];
    if (c != '@') {
      *out += c;
      ++i;
      continue;
    }
    // This test must precede the name search. "@@@Subject" then gives "@" for the first two
    // characters and the subject for the rest.
    if (i + 1 < len && text[i + 1] == '@') {
      *out += '@';
      i += 2;
      continue;
    }
    size_t end = i + 1;
    while (end < len && IsLetter(text[end])) ++end;
    // The name is the longest run of letters: "@SUBJECT1" expands and keeps the "1", while
    // "@SubjectX" is looked up whole and is unknown. The first condition keeps a lone "@" from
    // being looked up as an empty name.
    if (end > i + 1 && MacroValue(text + i + 1, end - i - 1, ctx, &value)) {
      *out += quoting == MacroQuoting::kShell ? ShellQuoted(value) : value;
    } else {
      // Unknown names are copied with their "@". At least that one character is taken, so the loop
      // always moves on.
      out->append(text + i, end - i);
    }
    i = end;
  }
}
