#ifndef SULVEX_MSG_CMSG_H_
#define SULVEX_MSG_CMSG_H_

// The one in-memory form of a message, whatever base it came from or goes to.

#include <cstddef>
#include <cstdint>
#include <string>

#include "msg/ftn_addr.h"
#include "msg/kludges.h"
#include "msg/msg_body.h"

class File;

// Bits of cMSG::flags.
enum MsgFlag : uint32_t {
  kMsgEcho = 1u << 0,      // the text began with an AREA: line
  kMsgNewMsgId = 1u << 2,  // replace the MSGID line when the kludges are prepared
  kMsgPvt = 1u << 3,
  kMsgCra = 1u << 4,
  kMsgRcv = 1u << 5,
  kMsgSnt = 1u << 6,
  kMsgAtt = 1u << 7,
  kMsgTrn = 1u << 8,
  kMsgOrp = 1u << 9,
  kMsgKs = 1u << 10,
  kMsgLoc = 1u << 11,
  kMsgHld = 1u << 12,
  kMsgFrq = 1u << 13,
  kMsgRrq = 1u << 14,
  kMsgIrr = 1u << 15,
  kMsgArq = 1u << 16,
  kMsgFurq = 1u << 17,
  kMsgDir = 1u << 18,
  kMsgImm = 1u << 19,
  kMsgCfm = 1u << 20,
  kMsgEmpty = 1u << 21,  // the body is empty
  kMsgTfs = 1u << 22,
  kMsgKfs = 1u << 23,
  kMsgScn = 1u << 24,
  kMsgLok = 1u << 25,
  kMsgAs = 1u << 26,
};

class cMSG {
 public:
  cMSG();
  ~cMSG() = default;
  cMSG(const cMSG&) = delete;
  cMSG& operator=(const cMSG&) = delete;

  // The body: lines ended by CR; kludges and trailing lines are not in it. Empty when the
  // message has none (then kMsgEmpty is set).
  MsgBody body;
  FtnAddr fromAddr;
  FtnAddr toAddr;
  char subject[72];   // NUL-padded; a full field has no NUL: bound by the size
  char fromName[36];
  char toName[36];
  Kludges kludges;  // control lines before the body, in order
  Kludges vias;     // lines after the body: tearline, origin, SEEN-BY, PATH, Via
  int64_t written = 0;  // seconds since 1970 (kept by Reset)
  uint32_t cost = 0;
  uint32_t timesRead = 0;
  uint32_t replyTo = 0;
  uint32_t nextReply = 0;
  uint8_t zonePointBlock[8];  // bytes 176..183 of a *.MSG header as read
  char areaName[128];          // NUL-terminated
  char routedVia[128];         // while routed: the text of the address routed via
  uint32_t flags = 0;

  // Clears everything but `written` (see the field notes); sets kMsgEmpty. Forgets what was
  // pending.
  void Reset();

  // A record can be read in two steps: its base checks the message and leaves the filling of
  // the fields for later (MSGBASE::ReadMsgDeferred), so that a scan whose rules never look at
  // a message does not parse it. Until Settle the record must not be looked at: it may
  // still hold what the base's first step left, or an earlier message.
  using SettleFn = void (*)(cMSG* msg, void* data, size_t len);
  bool Pending() const { return settle_ != nullptr; }
  // Fills the record from what was left pending; nothing when nothing is.
  void Settle() {
    if (settle_ == nullptr) return;
    const SettleFn settle = settle_;
    settle_ = nullptr;
    settle(this, settle_data_, settle_len_);
  }
  // Leaves settle(this, data, len) to the first Settle; nothing else changes the record
  // meanwhile.
  void Defer(SettleFn settle, void* data, size_t len) {
    settle_ = settle;
    settle_data_ = data;
    settle_len_ = len;
  }
  // Makes text[0, len) the body and clears kMsgEmpty. Call on a reset record only.
  void SetBody(const char* text, size_t len);
  // The same, showing the bytes in place (MsgBody::Show: the caller keeps them).
  void ShowBody(const char* text, size_t len);
  size_t Size() const { return body.size(); }
  // Number of CRs in the body, plus 1 when it does not end with CR; 0 for no body.
  unsigned Lines() const;
  // Maps every byte of the body and of subject, fromName and toName (all their bytes).
  void Recode(const unsigned char table[256]);
  // ^AVIA lines (name compared ignoring case) of vias, then of kludges, whose value contains text.
  unsigned CountLoops(const char* text) const;
  // Total size of the attached files; 0 when they cannot be examined (msg/attached_names.cc).
  uint64_t AttachSize() const;
  // "Pvt K/S Loc": attribute texts of the set bits, blank-separated.
  std::string AttrText() const;
  uint16_t StoredAttr() const;
  void SetStoredAttr(uint16_t attr);  // ORs the bits in
  // Dumps the message at level 105.
  void Print() const;

  // Text processing (the text form of a stored message).
  // Fills kludges, body, vias, areaName, kMsgEcho and the addresses from a whole text (the
  // record was reset). text need not be NUL-terminated; it ends at len or at its first NUL.
  // Addresses in INTL, MSGID and origin lines that carry mask marks are not taken.
  void ParseText(const char* text, size_t len);
  // ParseText for a caller that has already found the text's first NUL: text[0, len) holds
  // none (the text ends at len). With kKept the body shows the caller's bytes.
  void ParseTextWithoutNul(const char* text, size_t len, TextBytes bytes = TextBytes::kCopy);
  // ParseText of text[0, len) followed by trailer[0, trailer_len) (trailing lines a storage
  // keeps apart from the text), without joining them: true when the two parse as their join
  // would (the text ends with CR, begins with no control or AREA: line, neither holds a NUL,
  // every line of the trailer is a trailing line); else false, the record untouched.
  bool ParseTextApart(const char* text, size_t len, const char* trailer, size_t trailer_len);
  // One control line / trailing line at *cursor (up to end); advances past it and its CR/LFs.
  // FMPT and TOPT values are read as decimal digits modulo 65536 (no overflow; no digits: 0).
  void ParseKludgeLine(const char** cursor, const char* end);
  // The "AREA:" line at *cursor (up to end), as the first line of a text is taken: areaName,
  // kMsgEcho and the line in kludges; advances past it. Returns where the line ends (its CR
  // or end), or null without a change when the text there is no AREA line.
  const char* ParseAreaLine(const char** cursor, const char* end);
  void ParseTailLine(const char** cursor, const char* end);
  // Normalises control and trailing lines before writing or routing.
  void PrepareKludges();
  // The FLAGS words of bits Dir, Imm, Cfm, TFS, KFS, Lok, A/S ("DIR IMM"); empty when none.
  std::string FlagsText() const;
  // Removes this system's own last Via line, then appends a fresh one.
  void AddVia();
  void DeleteOwnVia();
  // Every named control line as "name value\r"; empty when none has a name.
  std::string KludgeText() const;
  // Prepares the kludges, then writes control text, body (ended by CR), trailing lines and a
  // NUL. 1, or 0 on a write error.
  int WriteText(File* f);
  // The same bytes into a string (for packets and tests); always succeeds.
  void WriteTextTo(std::string* out);
  // The same bytes appended to *out (a stored message after its header).
  void AppendTextTo(std::string* out);

 private:
  SettleFn settle_ = nullptr;
  void* settle_data_ = nullptr;
  size_t settle_len_ = 0;
};

// Tests: forgets the UTC offset that AddVia computed once for this run.
void ForgetViaUtcOffset();

// The message's age in whole days by the clock of Os(); 0 without a date or for a date in the
// future (mask flag g, template macro MsgAge).
int MessageAgeDays(const cMSG& msg);

// Date texts of stored messages: "%02u %3.3s %02u  %02u:%02u:%02u" in local time.
// (Declared in core/fido_date.h.)

#endif  // SULVEX_MSG_CMSG_H_
