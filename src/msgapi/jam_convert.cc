#include "msgapi/jam_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace jam {
namespace {

struct AttrPair {
  uint32_t xmsg;
  uint32_t jam;
};

// AttrToJam and AttrFromJam both walk this table, so a pair added here works in both directions.
// It also joins MappedJamBits, which stops that bit from being carried over through kept_attr.
constexpr AttrPair kAttrMap[] = {
    {0x0100, MSG_LOCAL},        {0x0020, MSG_INTRANSIT},  {0x0001, MSG_PRIVATE},
    {0x0004, MSG_READ},         {0x0008, MSG_SENT},       {0x0080, MSG_KILLSENT},
    {0x0200, MSG_HOLD},         {0x0002, MSG_CRASH},      {0x0800, MSG_FILEREQUEST},
    {0x0010, MSG_FILEATTACH},   {0x1000, MSG_RECEIPTREQ}, {0x0040, MSG_ORPHAN},
    {0x2000, MSG_CONFIRMREQ},   {MSGLOCKED, MSG_LOCKED},  {0x0400, MSG_DIRECT},
    {0x00040000, MSG_IMMEDIATE},
};
// Kept out of kAttrMap because its JAM counterpart lives in Attribute2, while the table covers
// Attribute alone.
constexpr uint32_t kReadTmr = 0x80000000u;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first: y = -1 gives -400 /
  // 400 = -1, not era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. With March as month 0, (153 * month + 2) / 5 is the number of days before
  // it: 155 / 5 = 31 for April, 308 / 5 = 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives era
  // 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDaysUncached(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the last day of an
  // era: doe 146096 gives 146096 - 100 + 4 - 1 = 145999, year 399; without it 146000 / 365 would
  // be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverse of the month formula in DaysFromCivil: doy 305 gives 1527 / 153 = 9, December, and doy
  // 306 gives 1532 / 153 = 10, January.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

// The same, with the last two days asked kept: the dates of a scan's messages fall on few
// days, and each message asks for two (written and processed), often different ones.
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  struct Day {
    int64_t z = INT64_MIN;
    int y = 0;
    unsigned m = 0, d = 0;
  };
  thread_local Day days[2];
  thread_local unsigned older = 0;  // the entry to replace next
  Day* day = &days[0];
  if (days[0].z != z) {
    day = &days[1];
    if (days[1].z != z) {
      day = &days[older];
      CivilFromDaysUncached(z, &day->y, &day->m, &day->d);
      day->z = z;
      older ^= 1u;
    }
  }
  *y = day->y;
  *m = day->m;
  *d = day->d;
}

// Appends the decimal digits of v.
void AppendNumber(std::string* out, unsigned v) {
  // A 32-bit value has at most 10 digits. They come out lowest first and are then pushed in
  // reverse; the do-while makes 0 give "0" instead of nothing.
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out->push_back(buf[--n]);
}

// Writes the decimal digits of v at p; returns the end.
char* PutNumber(char* p, unsigned v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = buf[--n];
  return p;
}

// "zone:net/node" appended.
void AppendZoneNetNode(std::string* out, const NETADDR& a) {
  // Three 16-bit numbers of up to 5 digits and two separators need at most 17 bytes.
  char buf[24];
  char* p = PutNumber(buf, a.zone);
  *p++ = ':';
  p = PutNumber(p, a.net);
  *p++ = '/';
  p = PutNumber(p, a.node);
  out->append(buf, static_cast<size_t>(p - buf));
}

void Put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + (v / 10) % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

std::string AddrText(const NETADDR& a) {
  std::string s;
  AppendZoneNetNode(&s, a);
  // A zero point is left out, as in "2:5020/2"; with point 1 the text is "2:5020/1.1".
  if (a.point != 0) {
    s.push_back('.');
    AppendNumber(&s, a.point);
  }
  return s;
}

bool IsZero(const NETADDR& a) { return (a.zone | a.net | a.node | a.point) == 0; }

// Reads "zone:net/node[.point][@domain]"; 0 when the text is no address.
int ParseAddr(std::string_view s, NETADDR* out) {
  const char* p = s.data();
  const char* end = p + s.size();
  unsigned v[4] = {0, 0, 0, 0};
  const char seps[3] = {':', '/', '.'};
  int parts = 0;
  while (parts < 4) {
    // Each part needs at least one digit, so "2:5020/" is refused. *out is written only at the end
    // and stays as it was on failure.
    if (p == end || *p < '0' || *p > '9') return 0;
    unsigned long n = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<unsigned>(*p - '0');
      // Checked after each digit, so n never passes 655359 and a long run of digits cannot
      // overflow it.
      if (n > 0xFFFF) return 0;
      ++p;
    }
    v[parts++] = static_cast<unsigned>(n);
    // Stops at the first character that is not the separator due next. "2:5020/1@net" ends with
    // three parts and point 0, and whatever follows the address is ignored.
    if (parts == 4 || p == end || *p != seps[parts - 1]) break;
    ++p;
  }
  if (parts < 3) return 0;
  out->zone = static_cast<uint16_t>(v[0]);
  out->net = static_cast<uint16_t>(v[1]);
  out->node = static_cast<uint16_t>(v[2]);
  out->point = static_cast<uint16_t>(v[3]);
  return 1;
}

bool StartsWith(const char* p, size_t n, const char* prefix) {
  size_t k = std::strlen(prefix);
  return n >= k && std::memcmp(p, prefix, k) == 0;
}

bool StartsWithIgnoreCase(std::string_view s, const char* prefix) {
  size_t k = std::strlen(prefix);
  if (s.size() < k) return false;
  for (size_t i = 0; i < k; ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// INTL, FMPT and TOPT: their information lives in the address subfields.
bool IsAddressKludge(const char* p, size_t n) {
  static const char* const kNames[] = {"INTL", "FMPT", "TOPT"};
  for (const char* name : kNames) {
    // The name must be the whole line or be followed by a space, so "INTLX" is an ordinary kludge.
    // p[4] is read only when n is at least 5.
    if (StartsWith(p, n, name) && (n == 4 || p[4] == ' ')) return true;
  }
  return false;
}

// Appends subfields to a StoredMsg it does not own. A subfield that is too long is skipped and
// clears ok_ for good, so the caller can add everything and ask ok() once at the end.
class SubfieldWriter {
 public:
  explicit SubfieldWriter(StoredMsg* out) : out_(out) {}
  bool ok() const { return ok_; }

  void Add(uint16_t id, const char* p, size_t n) {
    if (n > kMaxSubfieldData) {
      ok_ = false;
      return;
    }
    AppendSubfield(&out_->subfields, id, p, n);
    // The CRCs cover the value without its kludge prefix; with several MSGID subfields the header
    // keeps the CRC of the last.
    if (id == MSGID) out_->hdr.msgid_crc = Crc(p, n);
    if (id == REPLYID) out_->hdr.reply_crc = Crc(p, n);
  }
  void Add(uint16_t id, const std::string& s) { Add(id, s.data(), s.size()); }

  // One kludge line without its ^A and line end.
  void AddKludge(const char* p, size_t n) {
    struct Prefix {
      const char* text;
      uint16_t id;
    };
    // Matching is exact, in case and in the space at the end, and the prefix is not stored. "PID:
    // y" becomes PID with "y", while "PID:y" matches nothing and goes whole into FTSKLUDGE.
    static const Prefix kPrefixes[] = {
        {"MSGID: ", MSGID}, {"REPLY: ", REPLYID}, {"PID: ", PID},       {"FLAGS ", FLAGS},
        {"TZUTC: ", TZUTCINFO}, {"Via ", TRACE}, {"PATH: ", PATH2D}, {"SEEN-BY: ", SEENBY2D},
    };
    if (n == 0 || IsAddressKludge(p, n)) return;
    for (const Prefix& pre : kPrefixes) {
      if (StartsWith(p, n, pre.text)) {
        size_t k = std::strlen(pre.text);
        Add(pre.id, p + k, n - k);
        return;
      }
    }
    Add(FTSKLUDGE, p, n);
  }

 private:
  StoredMsg* out_;
  bool ok_ = true;
};

// The first position at or after `from` where a line of s starts with prefix, or npos.
size_t LineStarting(std::string_view s, std::string_view prefix, size_t from) {
  for (size_t at = s.find(prefix, from); at != std::string_view::npos;
       at = s.find(prefix, at + 1)) {
    // A match inside a line does not count: it must open the text or follow a CR. The search then
    // goes on one byte further.
    if (at == 0 || s[at - 1] == '\r') return at;
  }
  return std::string_view::npos;
}

// Length of a field that may fill its array without a NUL; a null pointer counts as empty.
size_t BoundedLen(const char* p, size_t n) {
  if (p == nullptr) return 0;
  const void* nul = std::memchr(p, '\0', n);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : n;
}

// A text that fills the field has no NUL in it, as in the header of every other base.
void AppendCut(char* field, size_t size, std::string_view s) {
  const size_t n = s.size() < size ? s.size() : size;
  // Eight bytes at a step: a name or subject is short, and the compiler's inline form of a
  // short copy of unknown length is a slow string instruction.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(field + i, s.data() + i, 8);
  for (; i < n; ++i) field[i] = s[i];
  if (n < size) field[n] = '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The packed date keeps even seconds only; the date text "DD Mon YY  HH:MM:SS" beside it may
// hold the odd second of the same minute.
bool HasOddSecond(const XMSG& x) {
  const char* f = x.ftsc_date;
  // The digits are checked before any arithmetic, so an empty or foreign date text gives false.
  // Hour and minute must then match the stamp: "12:34:57" beside a seconds field of 28 is true, as
  // 28 * 2 + 1 = 57.
  for (int i : {11, 12, 14, 15, 17, 18}) {
    if (!IsDigit(f[i])) return false;
  }
  auto two = [f](int i) { return static_cast<unsigned>((f[i] - '0') * 10 + (f[i + 1] - '0')); };
  const unsigned t = x.date_written.time;
  return f[13] == ':' && f[16] == ':' && two(11) == (t >> 11) && two(14) == ((t >> 5) & 0x3F) &&
         two(17) == (t & 0x1F) * 2 + 1;
}

}  // namespace

AreaKind KindOfType(int type) {
  // Echo is tested first and wins when both bits are set; a type with neither is netmail.
  if (type & MSGTYPE_ECHO) return AreaKind::kEcho;
  if (type & MSGTYPE_NOTH) return AreaKind::kLocal;
  return AreaKind::kNet;
}

void AttrToJam(uint32_t attr, uint32_t* attribute, uint32_t* attribute2) {
  uint32_t a = 0;
  for (const AttrPair& p : kAttrMap) {
    if (attr & p.xmsg) a |= p.jam;
  }
  *attribute = a;
  *attribute2 = (attr & kReadTmr) ? MSG2_READTMR : 0;
}

uint32_t AttrFromJam(uint32_t attribute, uint32_t attribute2) {
  uint32_t a = 0;
  for (const AttrPair& p : kAttrMap) {
    if (attribute & p.jam) a |= p.xmsg;
  }
  if (attribute2 & MSG2_READTMR) a |= kReadTmr;
  return a;
}

uint32_t MappedJamBits() {
  uint32_t a = 0;
  for (const AttrPair& p : kAttrMap) a |= p.jam;
  return a;
}

uint32_t StampToSeconds(const MsgStamp& s) {
  if (s.date == 0 && s.time == 0) return 0;
  // Day in bits 0-4, month in bits 5-8, years since 1980 above them: 0x0021 is 1 January 1980. An
  // impossible day or month becomes 1 below, because DaysFromCivil does not check its input.
  unsigned day = s.date & 0x1F, month = (s.date >> 5) & 0x0F, year = 1980 + (s.date >> 9);
  if (day == 0) day = 1;
  if (month == 0 || month > 12) month = 1;
  int64_t days = DaysFromCivil(year, month, day);
  int64_t t = days * 86400 + ((s.time >> 11) & 0x1F) * 3600 + ((s.time >> 5) & 0x3F) * 60 +
              (s.time & 0x1F) * 2;
  // The seven-bit year reaches 2107 but 32-bit seconds end in 2106; a later stamp turns into 0, no
  // date.
  return t < 0 || t > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(t);
}

MsgStamp SecondsToStamp(uint32_t t) {
  MsgStamp s;
  if (t == 0) return s;
  int y;
  unsigned m, d;
  CivilFromDays(t / 86400, &y, &m, &d);
  // Times before 1980 do not fit the stamp and come back as no date.
  if (y < 1980 || y > 1980 + 127) return s;
  uint32_t secs = t % 86400;
  s.date = static_cast<uint16_t>(d | (m << 5) | ((y - 1980) << 9));
  // Halving drops the odd second: 57 is stored as 28 and reads back as 56. FormatFtscDate keeps it
  // in the text, where HasOddSecond finds it.
  s.time = static_cast<uint16_t>(((secs % 60) / 2) | (((secs / 60) % 60) << 5) |
                                 ((secs / 3600) << 11));
  return s;
}

void FormatFtscDate(uint32_t t, char* out) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y;
  unsigned m, d;
  // t = 0 is formatted like any other time, as "01 Jan 70  00:00:00", so a caller for whom 0 means
  // no date must test first.
  CivilFromDays(t / 86400, &y, &m, &d);
  uint32_t secs = t % 86400;
  // "DD Mon YY  HH:MM:SS"
  char* buf = out;
  Put2(buf, d);
  buf[2] = ' ';
  std::memcpy(buf + 3, kMonths[m - 1], 3);
  buf[6] = ' ';
  Put2(buf + 7, static_cast<unsigned>(y % 100));
  buf[9] = ' ';
  buf[10] = ' ';
  Put2(buf + 11, secs / 3600);
  buf[13] = ':';
  Put2(buf + 14, (secs / 60) % 60);
  buf[16] = ':';
  Put2(buf + 17, secs % 60);
  buf[19] = '\0';
}

std::string FtscDate(uint32_t t) {
  char buf[20];
  FormatFtscDate(t, buf);
  return buf;
}

int BuildStoredMsg(const XMSG& x, const char* ctrl, size_t ctrl_len, const char* text,
                   size_t text_len, AreaKind kind, uint32_t kept_attr, uint32_t now_local,
                   StoredMsg* out, uint16_t* err) {
  // Cleared, not replaced: a writer that hands in the same StoredMsg keeps its buffers.
  out->hdr = MsgHeader();
  out->subfields.clear();
  out->text.clear();
  MsgHeader& h = out->hdr;
  ctrl_len = BoundedLen(ctrl, ctrl_len);
  text_len = BoundedLen(text, text_len);

  uint32_t attribute, attribute2;
  AttrToJam(x.attr, &attribute, &attribute2);
  if (kind == AreaKind::kNet) attribute |= MSG_TYPENET;
  if (kind == AreaKind::kEcho) attribute |= MSG_TYPEECHO;
  // Bits that XMSG can express come from x.attr alone, so clearing one there really clears it.
  // MSG_DELETED is masked too, or rewriting a deleted message would store the new one as deleted.
  h.attribute = attribute | (kept_attr & ~MappedJamBits() & ~MSG_DELETED);
  h.attribute2 = attribute2;
  h.date_written = StampToSeconds(x.date_written);
  if (h.date_written != 0 && HasOddSecond(x)) h.date_written += 1;
  h.date_processed = StampToSeconds(x.date_arrived);
  if (h.date_processed == 0) h.date_processed = now_local;
  h.reply_to = x.replyto;
  // XMSG has no fields of their own for these four values, so they travel in fixed slots of
  // replies; BuildReadView must use the same slots.
  h.reply_1st = x.replies[0];
  h.reply_next = x.replies[8];
  h.times_read = x.replies[7];
  h.cost = x.replies[6];

  SubfieldWriter w(out);
  out->to_name.assign(x.to, BoundedLen(x.to, sizeof x.to));
  w.Add(SENDERNAME, x.from, BoundedLen(x.from, sizeof x.from));
  w.Add(RECEIVERNAME, out->to_name);
  w.Add(SUBJECT, x.subj, BoundedLen(x.subj, sizeof x.subj));
  // The addresses with what INTL/FMPT/TOPT of the control information add to them.
  NETADDR orig = x.orig, dest = x.dest;
  // Works on copies because x is const, and must run before the address subfields are written. An
  // address still all zero gets no subfield.
  ConvertControlInfo(ctrl, ctrl_len, &orig, &dest);
  if (!IsZero(orig)) w.Add(OADDRESS, AddrText(orig));
  if (!IsZero(dest)) w.Add(DADDRESS, AddrText(dest));

  for (size_t pos = 0; pos < ctrl_len;) {
    const size_t rest = pos + 1 < ctrl_len ? ctrl_len - pos - 1 : 0;
    // The search starts one byte after pos, so an entry does not find its own ^A and pos grows on
    // each turn. In "\x01PID: y\x01FLAGS z" the entries start at 0 and 7.
    const void* soh = std::memchr(ctrl + pos + 1, '\x01', rest);
    size_t next = soh ? static_cast<size_t>(static_cast<const char*>(soh) - ctrl) : ctrl_len;
    size_t b = pos, e = next;
    if (ctrl[b] == '\x01') ++b;
    while (e > b && (ctrl[e - 1] == '\r' || ctrl[e - 1] == '\n')) --e;
    w.AddKludge(ctrl + b, e - b);
    pos = next;
  }

  // Lines of the text that stay text are copied in runs, between the kludge and SEEN-BY
  // lines that become subfields (found by searching for them, not line by line); every line
  // ends in CR.
  out->text.reserve(text_len + 1);
  const std::string_view all(text, text_len);
  const size_t kNo = std::string_view::npos;
  // Each search result is kept until run has passed it, so a text with many lines of one kind is
  // not searched again and again for the other. npos is the largest size_t, so std::min picks the
  // kind that is left.
  size_t run = 0, next_soh = LineStarting(all, "\x01", 0),
         next_seen = LineStarting(all, "SEEN-BY: ", 0);
  while (next_soh != kNo || next_seen != kNo) {
    const size_t line = std::min(next_soh, next_seen);
    const void* cr = std::memchr(text + line, '\r', text_len - line);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text) : text_len;
    out->text.append(text + run, line - run);
    if (line == next_soh) {
      w.AddKludge(text + line + 1, end - line - 1);
    } else {
      w.Add(SEENBY2D, text + line + 9, end - line - 9);
    }
    // Skips the CR, which goes with its line. In "a\r\x01Via x\rb" the line is at 2 and its CR at
    // 8: "a\r" is copied, run becomes 9, and "b" follows below with a CR added. Without a CR, run
    // lands past text_len and the loop ends.
    run = end + 1;
    if (run >= text_len) break;
    if (next_soh < run) next_soh = LineStarting(all, "\x01", run);
    if (next_seen < run) next_seen = LineStarting(all, "SEEN-BY: ", run);
  }
  if (run < text_len) {
    out->text.append(text + run, text_len - run);
    if (text[text_len - 1] != '\r') out->text.push_back('\r');
  }
  // By now *out is partly filled and its lengths are not set, so after a 0 it must not be stored.
  if (!w.ok()) {
    *err = MERR_TOOBIG;
    return 0;
  }
  h.subfield_len = static_cast<uint32_t>(out->subfields.size());
  h.txt_len = static_cast<uint32_t>(out->text.size());
  return 1;
}

void BuildReadView(const MsgHeader& h, const char* subfields, size_t subfields_len,
                   AreaKind kind, ReadView* out) {
  // Cleared in place (every default of XMSG is zero): a temporary and its copy cost more.
  static_assert(std::is_trivially_copyable<XMSG>::value, "XMSG is cleared with memset");
  std::memset(static_cast<void*>(&out->xmsg), 0, sizeof out->xmsg);
  out->ctrl.clear();  // keeping the room for the next message
  out->trailer.clear();
  XMSG& x = out->xmsg;
  x.attr = AttrFromJam(h.attribute, h.attribute2);
  x.date_written = SecondsToStamp(h.date_written);
  x.date_arrived = SecondsToStamp(h.date_processed);
  if (h.date_written != 0) FormatFtscDate(h.date_written, x.ftsc_date);
  x.replyto = h.reply_to;
  x.replies[0] = h.reply_1st;
  x.replies[8] = h.reply_next;
  x.replies[7] = h.times_read;
  x.replies[6] = h.cost;

  bool have_from = false, have_to = false, have_subj = false, have_orig = false,
       have_dest = false;
  std::string files;
  ForEachSubfield(subfields, subfields_len, [&](const Subfield& s) {
    switch (s.id) {
      case SENDERNAME:
        if (!have_from) AppendCut(x.from, sizeof x.from, s.data);
        have_from = true;
        break;
      case RECEIVERNAME:
        if (!have_to) AppendCut(x.to, sizeof x.to, s.data);
        have_to = true;
        break;
      case SUBJECT:
        if (!have_subj) AppendCut(x.subj, sizeof x.subj, s.data);
        have_subj = have_subj || !s.data.empty();
        break;
      case OADDRESS:
        if (!have_orig) have_orig = ParseAddr(s.data, &x.orig) != 0;
        break;
      case DADDRESS:
        if (!have_dest) have_dest = ParseAddr(s.data, &x.dest) != 0;
        break;
      case ENCLOSEDFILE:
      case ENCLOSEDFREQ:
      case ENCLOSEDFILEWCARD: {
        // Attached or requested names, with a password after a NUL left out.
        std::string_view name = s.data.substr(0, s.data.find('\0'));
        if (!files.empty()) files.push_back(' ');
        files.append(name.data(), name.size());
        break;
      }
      default:
        break;
    }
  });
  if (!have_subj && !files.empty()) AppendCut(x.subj, sizeof x.subj, files);

  std::string& c = out->ctrl;
  if (kind != AreaKind::kEcho) {
    // No INTL for a message without zones (netmail stored without INTL, read back as it was
    // written): "INTL 0:..." would give it zone 0 wherever it goes next.
    if (have_orig && have_dest && (x.orig.zone != 0 || x.dest.zone != 0)) {
      c += "\x01INTL ";
      AppendZoneNetNode(&c, x.dest);
      c.push_back(' ');
      AppendZoneNetNode(&c, x.orig);
    }
    if (have_orig && x.orig.point != 0) {
      c += "\x01" "FMPT ";
      AppendNumber(&c, x.orig.point);
    }
    if (have_dest && x.dest.point != 0) {
      c += "\x01TOPT ";
      AppendNumber(&c, x.dest.point);
    }
  }
  std::string& t = out->trailer;
  c.reserve(c.size() + 64);
  bool have_area = false;
  ForEachSubfield(subfields, subfields_len, [&](const Subfield& s) {
    std::string* to = &c;
    const char* prefix = nullptr;
    // The AREA line of an echomail message, stored as a kludge: given back first and without
    // a ^A, where it was in the control information written.
    if (s.id == FTSKLUDGE && !have_area && s.data.size() >= 5 &&
        s.data.compare(0, 5, "AREA:") == 0) {
      have_area = true;
      c.insert(0, s.data.data(), s.data.size());
      return;
    }
    switch (s.id) {
      case MSGID: prefix = "\x01MSGID: "; break;
      case REPLYID: prefix = "\x01REPLY: "; break;
      case PID: prefix = "\x01PID: "; break;
      case FLAGS: prefix = "\x01" "FLAGS "; break;
      case TZUTCINFO: prefix = "\x01TZUTC: "; break;
      case FTSKLUDGE:
        prefix = "\x01";
        if (StartsWithIgnoreCase(s.data, "Via") || StartsWithIgnoreCase(s.data, "Recd")) to = &t;
        break;
      case TRACE: prefix = "\x01Via "; to = &t; break;
      case PATH2D: prefix = "\x01PATH: "; to = &t; break;
      case SEENBY2D: prefix = "SEEN-BY: "; to = &t; break;
      default: break;
    }
    if (prefix == nullptr) return;
    to->append(prefix).append(s.data.data(), s.data.size());
    if (to == &t) t.push_back('\r');
  });
}

}  // namespace jam
