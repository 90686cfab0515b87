#include "rules/scan_dir.h"

#include <cerrno>
#include <string>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/unpack.h"
#include "rules/action.h"
#include "rules/attached_files.h"
#include "rules/bad_messages.h"
#include "rules/mask.h"

namespace {

const char kScanRule[] = "--------------------------------------";  // 38 dashes
const char kPrintRule[] = "------------------------------------";   // 36 dashes

bool PathExists(const std::string& path) {
  int err_no = 0;
  return Os().CheckAccess(path, Access::kExists, &err_no) != 0;
}

// Unpacks the outbound into base for the Unpack option (always 1).
int UnpackOutboundInto(MSGBASE* base) { return DoRepack(base, AttachFullPaths); }

void PrintText(const char* label, bool has, const std::string& value) {
  g_log.Level(kLogTrace) << label << (has ? value : std::string("--NONE--")) << "'" << '\n';
}

}  // namespace

int ScanDir::FlagGate() const {
  if (!hasFlagFile) return 1;
  if (!flagFile.empty() && flagFile[0] == '!') return PathExists(flagFile.substr(1)) ? 0 : 1;
  if (!flagFile.empty() && flagFile[0] == '#') return PathExists(flagFile.substr(1)) ? 1 : 0;
  return PathExists(flagFile) ? 1 : 0;
}

void ScanDir::PlanMatching() {
  memo_.Clear();
  planMasks_.clear();
  planDoLists_.clear();
  for (DoList* d : doLists) {
    const size_t first = planMasks_.size();
    const uint32_t index = static_cast<uint32_t>(planDoLists_.size());
    for (Mask* m : d->masks) {
      m->JoinMemo(&memo_);
      // A "+" mask continues the group before it; one that begins a DoList heads a group.
      const bool heads = planMasks_.size() == first || m->group != kGroupPlus;
      const uint8_t head_group = heads ? m->group : planMasks_.back().headGroup;
      MaskProbe probe = m->Probe();
      probe.Pack();
      planMasks_.push_back({probe, m, 0, index, head_group});
    }
    // Each group ends where the next head begins, the last one with the DoList.
    uint32_t end = static_cast<uint32_t>(planMasks_.size());
    for (size_t j = planMasks_.size(); j-- > first;) {
      planMasks_[j].groupEnd = end;
      if (j == first || planMasks_[j].mask->group != kGroupPlus) end = static_cast<uint32_t>(j);
    }
    bool inert = g_cfg.no_log_ignore;
    for (const Action* a : d->actions) inert = inert && a->kind == kActIgnore && a->times.Empty();
    planDoLists_.push_back({d, first, planMasks_.size(), inert});
  }
  ownPlain_ = OwnAddressesPlain();
  for (DoList* d : doLists) {
    for (Mask* m : d->masks) m->SettleMemo(&memo_);
  }
}

// The walk tests the masks as MatchGroups does, DoList by DoList: a group's masks in order
// until one fails, then the next group; the first group whose masks all match decides.
int ScanDir::OfferToDoLists(cMSG* msg) {
  memo_.Forget();
  const bool probe = g_cfg.log_level < 5;  // the trace wants every comparison written
  // A message still pending is filled when a mask or an action first looks at it. Its
  // addresses will be plain when the own ones are (OwnAddressesPlain).
  bool pending = msg->Pending();
  ProbeKey key;
  if (pending) {
    key.plain = ownPlain_;
  } else {
    key = ProbeKey::Of(*msg);
  }
  size_t j = 0;
  while (j < planMasks_.size()) {
    const PlannedMask& p = planMasks_[j];
    bool matches;
    if (probe && p.probe.sure && key.plain) {
      // Its full test ends with this line (filtered out without the trace).
      g_log.Level(kLogTrace) << kMaskMatchedLine;
      matches = true;
    } else {
      if (pending) {
        msg->Settle();
        key = ProbeKey::Of(*msg);
        pending = false;
      }
      matches = (!probe || p.probe.MayMatch(*msg, key)) && p.mask->MatchWith(*msg, &memo_) != 0;
    }
    if (!matches) {
      j = p.groupEnd;
      continue;
    }
    if (++j < p.groupEnd) continue;
    // The group matched: its DoList runs. The plan is looked up afresh after every action
    // run: an action that routes a message through this ScanDir again plans it anew.
    const uint32_t list = p.doList;
    const bool star = p.headGroup == kGroupStar;
    if (planDoLists_[list].inert) {
      // What its Ignore actions would do: the message stays as it is.
      if (!planDoLists_[list].list->actions.Empty() && !ReleaseHeldRoute()) return 0;
    } else {
      msg->Settle();
      pending = false;
      const int ok = planDoLists_[list].list->Run(Base(), msg);
      memo_.Forget();  // the actions may have changed the message
      key = ProbeKey::Of(*msg);
      if (!ok) return 0;
    }
    if (!star) break;
    if (list + 1 >= planDoLists_.size()) break;
    j = planDoLists_[list + 1].first;
  }
  return 1;
}

int ScanDir::Scan() {
  if (!base) return 1;
  // The destination Route kept is released at the end of the ScanDir, on every way out.
  struct ReleaseRoute {
    ~ReleaseRoute() { ReleaseHeldRoute(); }
  } release_route;
  cMSG msg;  // the one record of this scan, reused for every message
  MSGBASE* b = base.get();
  if (b->Open() != 1) return 0;
  // Once open, the base is closed on every way out (before the held route is released).
  struct CloseBase {
    MSGBASE* base;
    ~CloseBase() { base->Close(); }
  } close_base{b};
  const std::string path = b->BaseName();
  if (!FlagGate()) {
    g_log.Level(kLogAction) << "Skip base '" << path << "' by Flag." << '\n';
    return 1;
  }
  if (!IsDue(times)) {
    g_log.Level(kLogAction) << "Skip base '" << path << "' by Time." << '\n';
    return 1;
  }
  g_log.Level(kLogTrace) << '\n';
  g_log.Level(kLogAction) << "Scanning message base " << path << '\n';
  g_log.Level(kLogTrace) << kScanRule << '\n';
  if (unpack) {
    g_log.Level(kLogAction) << "Unpack outbound to " << path << '\n';
    if (!UnpackOutboundInto(b)) {
      g_log.Level(kLogError) << "Unable unpack outbound" << '\n';
      return 0;
    }
  }
  if (!b->Rewind()) {
    // Not an empty base: one that could not be read.
    if (!b->FailureReason().empty()) return 0;
    g_log.Level(kLogTrace) << "Base is empty." << '\n';
    return 1;
  }
  if (doLists.Empty()) {
    g_log.Level(kLogTrace) << "No masks in scandir." << '\n';
  } else {
    PlanMatching();
    do {
      g_log.Level(kLogTrace) << '\n';
      // The name is built only when the line is written; skipping it leaves the level and the
      // line start as the line above set them, as writing it would.
      if (g_log.Enabled(kLogTrace)) {
        g_log.Level(kLogTrace) << "Current message: " << b->MsgName() << '\n';
      }
      int err_no = 0;
      // Without the trace the message is filled only when the rules look at it.
      const int read = g_cfg.log_level >= 5 ? b->ReadMsg(&msg, &err_no)
                                            : b->ReadMsgDeferred(&msg, &err_no);
      if (read) {
        if (g_cfg.log_level >= 5) msg.Print();
        if (!OfferToDoLists(&msg)) return 0;
      } else if (err_no == EACCES) {
        // Skipped either way; a base that knows the reason (here a permission, as no other
        // process can hold a file from us) says it, so that the sysop can mend it.
        if (b->FailureReason().empty()) {
          g_log.Level(kLogError) << "Message " << b->MsgName() << " Locked by another process."
                                 << '\n';
        } else {
          g_log.Level(kLogError) << "Message " << b->MsgName() << " skipped: "
                                 << b->FailureReason() << '\n';
        }
      } else {
        HandleBadMessage(b);  // may end the process (BadMessages: Exit)
      }
    } while (b->Next());
    g_log.Level(kLogTrace) << "No more messages." << '\n';
  }
  // What the scan wrote is durable and what it removed is gone before the flag file goes and
  // before renumbering reads the directory again.
  if (!WriteBarrier()) return 0;
  if (hasFlagFile && !flagFile.empty() && flagFile[0] == '#') {
    Os().Remove(flagFile.substr(1), nullptr);
  }
  if (renumber) {
    g_log.Level(kLogAction) << "Renumber message base " << path << '\n';
    if (!b->Renumber()) return 0;
  }
  return 1;
}

int ScanDir::DoWithRoute(MSGBASE* route_base, cMSG* msg) {
  if (base) {
    g_log.Level(kLogError) << "Internal error. ScanDir::DoWithRoute _Base != NULL" << '\n';
    return 0;
  }
  g_log.Level(kLogTrace) << '\n';
  g_log.Level(kLogTrace) << "----- ScanDir::DoWithRoute -----" << '\n';
  if (!FlagGate()) {
    g_log.Level(kLogAction) << "Wrong flag for this base." << '\n';
    return 1;
  }
  borrowedBase = route_base;
  if (!doLists.Empty()) {
    PlanMatching();
    g_log.Level(kLogTrace) << '\n';
    if (g_cfg.log_level >= 5) msg->Print();
    if (!OfferToDoLists(msg)) {
      borrowedBase = nullptr;
      return 0;
    }
  } else {
    g_log.Level(kLogTrace) << "No masks in scandir." << '\n';
  }
  borrowedBase = nullptr;
  if (hasFlagFile && !flagFile.empty() && flagFile[0] == '#') {
    Os().Remove(flagFile.substr(1), nullptr);
  }
  return 1;
}

void ScanDir::Print() const {
  g_log.Level(kLogTrace) << kPrintRule << '\n';
  g_log.Level(kLogTrace) << "ScanDir.Print()" << '\n';
  g_log.Level(kLogTrace) << "Base: '" << (base ? base->BaseName() : std::string("--NONE--")) << "'"
                         << '\n';
  g_log.Level(kLogTrace) << "Renumber: " << (renumber ? "YES" : "NO") << '\n';
  g_log.Level(kLogTrace) << "Unpack: " << (unpack ? "YES" : "NO") << '\n';
  g_log.Level(kLogTrace) << "MaxAge: " << static_cast<unsigned>(own.max_age) << '\n';
  g_log.Level(kLogTrace) << "MaxAttachSize: " << static_cast<unsigned>(own.max_attach_size) << '\n';
  PrintText("LoopStr: '", own.has_loop_str, own.loop_str);
  PrintText("FileInbound: '", own.has_file_inbound, own.file_inbound);
  PrintText("FlagFile: '", hasFlagFile, flagFile);
  g_log.Level(kLogTrace) << "Times: ";
  if (times.Empty()) {
    g_log << "Always";
  } else {
    for (const tTimes* t : times) {
      PrintEntry(*t);
      g_log << ' ';
    }
  }
  g_log << '\n';
  g_log.Level(kLogTrace) << "--" << '\n';
  if (doLists.Empty()) {
    g_log.Level(kLogTrace) << "ScanDir without masks and actions" << '\n';
  } else {
    for (const DoList* d : doLists) {
      for (const Mask* m : d->masks) {
        g_log.Level(kLogTrace);
        m->Print();
        g_log << '\n';
      }
      for (const Action* a : d->actions) a->Print();
    }
  }
  g_log.Level(kLogTrace) << kPrintRule << '\n';
}

IndBiList<ScanDir>& AllScanDirs() {
  static IndBiList<ScanDir> all;
  return all;
}

void ClearAllScanDirs() { AllScanDirs().Clear(); }

int RunAllScanDirs() {
  for (ScanDir* s : AllScanDirs()) {
    int ok = s->Scan();
    // Also after a failed scan: its writes are made durable, or its removals undone.
    if (!WriteBarrier()) ok = 0;
    if (!ok) return 0;
  }
  return 1;
}

void PrintAllScanDirs() {
  for (const ScanDir* s : AllScanDirs()) s->Print();
}
