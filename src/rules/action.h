#ifndef SULVEX_RULES_ACTION_H_
#define SULVEX_RULES_ACTION_H_

// One configured Action: line, carried out on a matched message.

#include <cstdint>
#include <memory>
#include <string>

#include "core/ind_bi_list.h"
#include "core/times.h"
#include "msg/ftn_addr.h"

class cMSG;
class MSGBASE;
class NormalMask;
class ScanDir;
class Template;

enum ActionKind : uint8_t {
  kActNone = 0,
  kActMove = 1,
  kActCopy = 2,
  kActDelete = 3,
  kActRewrite = 4,
  kActNewMsg = 5,
  kActIgnore = 6,
  kActDisplay = 7,
  kActRoute = 8,
  kActFlag = 9,
  kActWriteFile = 10,
  kActCall = 11,
  kActDeleteAttach = 12,
  kActChangePath = 13,
  kActMoveAttach = 14,
  kActSplit = 15,
  kActAppendToFile = 16,
  kActAddNote = 17,
  kActDelFile = 18,
  kActPoll = 19,
  kActCopyAttach = 20,
  kActRecode = 21,
};

// Flavours of Route and Poll.
enum Flavour : uint8_t { kFlavourDirect = 0, kFlavourCrash = 1, kFlavourHold = 2, kFlavourNormal = 3 };

class Action {
 public:
  Action();
  ~Action();
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // Carries out the action on msg, the current message of base. 1 = go on; 0 = failure (the
  // DoList, the scan and the run stop).
  int Execute(MSGBASE* base, cMSG* msg);
  // Level-105 lines (LogLevel 5 or more only).
  void Print() const;

  IndBiList<tTimes> times;  // schedule; empty = always due
  FtnAddr address;          // Route, Poll
  uint8_t kind = kActNone;
  std::string text;  // Display text, Call command line, or the 256-byte Recode table
  uint8_t flavour = 0;
  std::unique_ptr<Template> tmpl;       // NewMsg, WriteFile, AppendToFile, AddNote, Call
  std::string file;                     // file or directory argument
  std::unique_ptr<MSGBASE> destination; // Move, Copy, NewMsg
  std::unique_ptr<NormalMask> header;   // Rewrite, NewMsg
  int32_t lines = 0;                    // Split
  ScanDir* owner = nullptr;             // not owned
  ScanDir* beforeRoute = nullptr;       // not owned
  ScanDir* afterRoute = nullptr;        // not owned
};

// The node a Route or Poll action of a goes to for msg: the configured address, or for "%"
// the message's to-address (its point set to 0 unless the action's point is "%" too).
FtnAddr ViaAddress(const Action& a, const cMSG& msg);

// Writes the messages Route gathered, closes the packets and releases the busy flags that Route
// keeps for its destinations. Called before every action other than Route (a Call runs other
// programs, a Poll wants the flag), at the end of each ScanDir, and on every failure. 1, or 0
// when a gathered write failed (its line written; the messages it held stay in their base).
int ReleaseHeldRoute();

// Applies a header template: Rewrite (source == destination) and NewMsg.
void ApplyHeader(cMSG* source, cMSG* destination, const NormalMask& header);

#endif  // SULVEX_RULES_ACTION_H_
