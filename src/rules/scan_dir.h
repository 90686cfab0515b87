#ifndef SULVEX_RULES_SCAN_DIR_H_
#define SULVEX_RULES_SCAN_DIR_H_

// One configured message base with the rules that apply to it.

#include <memory>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "core/ind_bi_list.h"
#include "core/settings.h"
#include "core/times.h"
#include "rules/do_list.h"
#include "rules/match_memo.h"

class cMSG;

class ScanDir {
 public:
  ScanDir() = default;
  ScanDir(const ScanDir&) = delete;
  ScanDir& operator=(const ScanDir&) = delete;

  // Scans the base: 1 = go on with the next ScanDir, 0 = stop the run.
  int Scan();
  // Runs a base-less ScanDir's DoLists on one message being routed, in the borrowed base.
  int DoWithRoute(MSGBASE* base, cMSG* msg);
  // Level-105 listing of settings and rules.
  void Print() const;
  // 1 when the flag file allows the scan.
  int FlagGate() const;

  IndBiList<DoList> doLists;
  IndBiList<tTimes> times;
  std::unique_ptr<MSGBASE> base;  // null for @BeforeRoute / @AfterRoute
  MSGBASE* borrowedBase = nullptr;  // during DoWithRoute only
  int renumber = 0;
  int unpack = 0;
  ScanDirSettings own;   // per-ScanDir MaxAge, MaxAttachSize, LoopStr, FileInbound
  bool hasFlagFile = false;
  std::string flagFile;  // with its "!" or "#" prefix

  // The base in use: base, or the borrowed one during DoWithRoute.
  MSGBASE* Base() const { return base ? base.get() : borrowedBase; }

 private:
  // One mask in the plan, with its probe at hand and where the walk goes on from it.
  struct PlannedMask {
    MaskProbe probe;
    const Mask* mask;
    uint32_t groupEnd;  // the index after the last mask of its group
    uint32_t doList;    // the index of its DoList in planDoLists_
    uint8_t headGroup;  // the group mark of the mask that heads its group
  };
  // One DoList in the plan: its masks are planMasks_[first, end).
  struct PlannedDoList {
    DoList* list;
    size_t first;
    size_t end;
    // Its actions can change nothing: only Ignore, not logged, with no times. Running it
    // would only let the held Route destination go.
    bool inert;
  };

  // Makes the plan of the DoLists and lets every mask take its slots in the memo; run before
  // messages are offered, and again whenever the DoLists or their masks changed.
  void PlanMatching();
  // Offers msg to the DoLists in order, as planned; 0 when an action failed.
  int OfferToDoLists(cMSG* msg);

  // The masks of all DoLists in one array, in order: offering a message walks the rules in
  // memory order instead of list node by list node, and the probes spare most reads of the
  // mask objects.
  std::vector<PlannedMask> planMasks_;
  std::vector<PlannedDoList> planDoLists_;
  MatchMemo memo_;  // what the masks learned of the message being offered
  bool ownPlain_ = true;  // OwnAddressesPlain when the matching was planned
};

// All ScanDirs in configuration order, the base-less ones included.
IndBiList<ScanDir>& AllScanDirs();
// Runs every ScanDir in order until one returns 0. 1 when every ScanDir ran to its end, 0
// when one failed (a base that could not be read, a failed action or renumbering).
int RunAllScanDirs();
// Prints every ScanDir (LogLevel 5 or more).
void PrintAllScanDirs();
// Destroys every ScanDir (with bases, masks and actions); for the shutdown routine and tests.
// The configuration's pointers into them are forgotten by ResetRuleContext.
void ClearAllScanDirs();

// The settings of a ScanDir for the Effective* functions (core/settings.h); null for null.
inline const ScanDirSettings* OwnSettings(const ScanDir* s) { return s ? &s->own : nullptr; }

#endif  // SULVEX_RULES_SCAN_DIR_H_
