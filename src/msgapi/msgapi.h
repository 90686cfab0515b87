#ifndef SULVEX_MSGAPI_MSGAPI_H_
#define SULVEX_MSGAPI_MSGAPI_H_

// Our storage layer for Squish and JAM areas, with the calls, numbers and conventions of the
// MSGAPI library that FTN programs share (open an area by type, open a message by number, read
// and write header, text and control information, kill, the 16-bit error code).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class File;

inline constexpr int MSGAREA_NORMAL = 0x00;   // open an existing area
inline constexpr int MSGAREA_CREATE = 0x01;   // create (Squish: fails if it exists; JAM: truncates)
inline constexpr int MSGAREA_CRIFNEC = 0x02;  // open, or create if it does not exist

inline constexpr int MSGTYPE_SDM = 0x01;
inline constexpr int MSGTYPE_SQUISH = 0x02;
inline constexpr int MSGTYPE_JAM = 0x08;
inline constexpr int MSGTYPE_STORAGES = 0x0F;
inline constexpr int MSGTYPE_ECHO = 0x80;
inline constexpr int MSGTYPE_NOTH = 0x100;

inline constexpr int MOPEN_CREATE = 0;  // n = 0: new message; 1..num_msg: replace message n
inline constexpr int MOPEN_READ = 1;
inline constexpr int MOPEN_WRITE = 2;
inline constexpr int MOPEN_RW = 3;

// Error codes (MsgApiErr).
inline constexpr uint16_t MERR_NONE = 0, MERR_BADH = 1, MERR_BADF = 2, MERR_NOMEM = 3,
                          MERR_NODS = 4, MERR_NOENT = 5, MERR_BADA = 6, MERR_EOPEN = 7,
                          MERR_NOLOCK = 8, MERR_SHARE = 9, MERR_EACCES = 10, MERR_BADMSG = 11,
                          MERR_TOOBIG = 12, MERR_BADNAME = 13, MERR_LIMIT = 14, MERR_INTERN = 15;

// Attribute bits of XMSG::attr beyond the FTS-0001 low word.
inline constexpr uint32_t MSGSCANNED = 0x00010000;
inline constexpr uint32_t MSGUID = 0x00020000;
inline constexpr uint32_t MSGLOCKED = 0x40000000;

struct NETADDR {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
};

// DOS packed date and time: date {day 0-4, month 5-8, year-1980 9-15}, time {sec/2 0-4,
// min 5-10, hour 11-15}. Both 0 means "no date".
struct MsgStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The message header in memory. Strings are NUL-terminated within their fields.
struct XMSG {
  uint32_t attr = 0;
  char from[36] = {};
  char to[36] = {};
  char subj[72] = {};
  NETADDR orig, dest;
  MsgStamp date_written, date_arrived;
  int16_t utc_ofs = 0;
  uint32_t replyto = 0;
  uint32_t replies[9] = {};
  uint32_t umsgid = 0;
  char ftsc_date[20] = {};
};

// An open message. Destroying it without CloseMsg closes it.
class MsgHandle {
 public:
  virtual ~MsgHandle() = default;
  // 0 on success, -1 with MsgApiErr set.
  virtual int CloseMsg() = 0;
  // Copies the header (when xmsg is not null), up to textlen bytes of text from text offset
  // `offset` and up to ctrllen bytes of control information ("\x01NAME value" entries back to
  // back, no CR). Buffers get a NUL after what was copied (allocate +1). Returns the number of
  // text bytes copied, or (uint32_t)-1 on error with MsgApiErr set.
  virtual uint32_t ReadMsg(XMSG* xmsg, uint32_t offset, uint32_t textlen, char* text,
                           uint32_t ctrllen, char* ctrl) = 0;
  // Writes header, text and control information of a message opened with MOPEN_CREATE (or
  // rewritten with MOPEN_WRITE/RW). textlen/ctrllen include a terminating NUL when the caller
  // stores one; totlen is the whole text length. 0 on success, -1 with MsgApiErr set.
  virtual int WriteMsg(int append, const XMSG* xmsg, const char* text, uint32_t textlen,
                       uint32_t totlen, uint32_t ctrllen, const char* ctrl) = 0;
  virtual uint32_t GetTextLen() = 0;
  virtual uint32_t GetCtrlLen() = 0;
  // What ReadMsg gives for the whole message, without copying the text: the header into
  // *xmsg, and pointers to the control information and the text as stored (either may end in
  // NULs). They stay valid until the next call on this handle or its area. 1, or 0 when the
  // message cannot be shown so (too big for the storage's read window, or damaged): ReadMsg
  // then copies it, or reports why it cannot.
  virtual int ViewMsg(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
                      uint32_t* textlen) = 0;
  // ViewMsg with the text in two parts, so that neither is copied: what ViewMsg shows as the
  // text is text[0, textlen) followed by trailer[0, trailerlen) (a storage that keeps lines
  // apart from the text, as JAM its Via, SEEN-BY and PATH lines, shows them there). By
  // default ViewMsg's text and no trailer.
  virtual int ViewMsgParts(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
                           uint32_t* textlen, const char** trailer, uint32_t* trailerlen);
  // 1 when GetCtrlLen and GetTextLen give lengths and ViewMsgParts shows the message, found
  // with as little of their work as the storage allows (then the next call of each on this
  // handle succeeds, while nothing else uses the area); else 0.
  virtual int CanView() = 0;
};

// A new message for MsgArea::StoreNewMsgs: its header, control information and text, each
// string holding the bytes to store (a terminating NUL included when the caller stores one).
struct NewMsg {
  XMSG xmsg;
  std::string ctrl;
  std::string text;
};

// An open area. Destroying it without CloseArea closes it.
class MsgArea {
 public:
  virtual ~MsgArea() = default;
  // 0 on success, -1 with MsgApiErr set (MERR_EOPEN while messages are open).
  virtual int CloseArea() = 0;
  // Null with MsgApiErr set on failure (MERR_NOENT: no such message).
  virtual std::unique_ptr<MsgHandle> OpenMsg(int mode, uint32_t n) = 0;
  // Removes message n (1..NumMsg); later messages are renumbered down by one. 0 / -1.
  virtual int KillMsg(uint32_t n) = 0;
  virtual uint32_t HighMsg() const = 0;
  virtual uint32_t NumMsg() const = 0;
  // Stores msgs[0, n) as new messages, in order, each as OpenMsg(MOPEN_CREATE, 0) and one
  // WriteMsg of it would (the same bytes), with fewer system calls where the storage can.
  // uids[i] (when uids is not null): the id message i got, 0 when it could not be read back.
  // The number stored: n, or fewer with MsgApiErr set (those stored stay).
  virtual size_t StoreNewMsgs(const NewMsg* msgs, size_t n, uint32_t* uids);
  // Whether StoreNewMsgs would take m, as far as m alone decides (JAM: every line fits a
  // subfield). 1, or 0 with MsgApiErr set as writing it would.
  virtual int CheckNewMsg(const NewMsg& m);
  // For an area kept open between uses: whether its name still leads to the files held open
  // (a packer may have put new ones in place by rename), with what is in memory brought up
  // to date when another program changed the area meanwhile (the header read again, the
  // index too when the header moved). 1, or 0 when the files were replaced, are gone or
  // cannot be read, or the storage cannot tell: the caller then opens the area again.
  virtual int Revalidate();
  // The first half of Revalidate alone: whether the name still leads to the files held open
  // (nothing read). 1, or 0 as Revalidate.
  virtual int SameFiles();
};

// Which file an open file is (device and inode; both 0 when that cannot be told), and whether
// a path names that file now (false when either cannot be told).
struct FileId {
  uint64_t dev = 0, ino = 0;
};
FileId IdOf(File* f);
bool NamesFile(const std::string& path, const FileId& id);

struct MInf {
  uint16_t req_version = 0;
  uint16_t def_zone = 0;
  uint16_t haveshare = 0;         // out: locking available (always 1 here)
  uint16_t smapi_version = 0;     // out
  uint16_t smapi_subversion = 0;  // out
};

// Once at start-up; always 0.
int MsgOpenApi(MInf* minf);
// Opens (mode MSGAREA_*) the area `name` (the path without extension) of `type` (MSGTYPE_*
// possibly with MSGTYPE_NOTH/ECHO). Null with MsgApiErr set on failure.
std::unique_ptr<MsgArea> MsgOpenArea(const std::string& name, int mode, int type);
// 1 when the area's files exist (Squish .sqd and .sqi; JAM .jhr, .jdt and .jdx).
int MsgValidate(int type, const std::string& name);

uint16_t MsgApiErr();
void SetMsgApiErr(uint16_t code);

// INTL (zones, only when its net/node agree with orig/dest), FMPT and TOPT of the control
// information (NUL-terminated) into orig and dest; fields not found stay as they are.
void ConvertControlInfo(const char* ctrl, NETADDR* orig, NETADDR* dest);
// The same for the control information in ctrl[0, len), which ends there or at a NUL.
void ConvertControlInfo(const char* ctrl, size_t len, NETADDR* orig, NETADDR* dest);
// The same for control information [.., end) holding no NUL that the caller has already
// split: soh[0, n) are the places of all its ^A bytes, in order.
void ConvertControlLines(const char* const* soh, size_t n, const char* end, NETADDR* orig,
                         NETADDR* dest);

#endif  // SULVEX_MSGAPI_MSGAPI_H_
