#ifndef SULVEX_MSGAPI_JAM_CONVERT_H_
#define SULVEX_MSGAPI_JAM_CONVERT_H_

// A message in MSGAPI terms (XMSG, control information, text) to a JAM header with its
// subfields and .jdt text, and back.
//
// Netmail keeps its zones and points: OADDRESS and DADDRESS are written for every message
// whatever the area type, and the INTL, FMPT and TOPT lines are made again from them on
// reading in every area that is not an echo area.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgapi/jam_format.h"
#include "msgapi/msgapi.h"

namespace jam {

enum class AreaKind {
  kNet,    // MSG_TYPENET on new messages
  kEcho,   // MSG_TYPEECHO on new messages; no INTL/FMPT/TOPT made on reading
  kLocal,  // MSGTYPE_NOTH: neither type bit
};

AreaKind KindOfType(int type);

// A message ready to be stored: its header (offsets and number still to be set), its
// subfields and the text for .jdt.
struct StoredMsg {
  MsgHeader hdr;
  std::string subfields;
  std::string text;
  std::string to_name;  // for the index record's CRC
};

// Builds *out from the header, the control information (entries starting with ^A, up to
// ctrl_len bytes or a NUL) and the text (up to text_len bytes or a NUL). Kludge and SEEN-BY
// lines of the text become subfields. `kept_attr` holds JAM attribute bits of an earlier
// version of the message that XMSG cannot express (they are kept); `now_local` is the time
// for DateProcessed when the message has no arrival date. 1, or 0 with *err = MERR_TOOBIG
// when a line is too long for a subfield.
int BuildStoredMsg(const XMSG& x, const char* ctrl, size_t ctrl_len, const char* text,
                   size_t text_len, AreaKind kind, uint32_t kept_attr, uint32_t now_local,
                   StoredMsg* out, uint16_t* err);

// What a reader gets besides the .jdt text: the header, the control information ("\x01NAME
// value" entries back to back) and the trailer that follows the text (SEEN-BY, PATH and Via
// lines, each ending in CR).
struct ReadView {
  XMSG xmsg;
  std::string ctrl;
  std::string trailer;
};

// From the header and its subfields' bytes (which hold together: see ForEachSubfield).
void BuildReadView(const MsgHeader& h, const char* subfields, size_t subfields_len,
                   AreaKind kind, ReadView* out);

// XMSG attribute bits to JAM Attribute/Attribute2 and back (the bits that have a meaning in
// both).
void AttrToJam(uint32_t attr, uint32_t* attribute, uint32_t* attribute2);
uint32_t AttrFromJam(uint32_t attribute, uint32_t attribute2);
// The JAM Attribute bits that AttrToJam can produce.
uint32_t MappedJamBits();

// A DOS stamp as local wall-clock seconds (the fields read as UTC) and back; 0 <-> no date.
uint32_t StampToSeconds(const MsgStamp& s);
MsgStamp SecondsToStamp(uint32_t t);
// "DD Mon YY  HH:MM:SS" of wall-clock seconds; the second writes it and a NUL to out (20
// bytes).
std::string FtscDate(uint32_t t);
void FormatFtscDate(uint32_t t, char* out);

}  // namespace jam

#endif  // SULVEX_MSGAPI_JAM_CONVERT_H_
