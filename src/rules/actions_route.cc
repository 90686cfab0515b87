// Actions that hand mail to the mailer's outbound: Route writes the message into the packet of
// the node it goes via, Poll makes a poll for a node.

#include <cstring>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "base/msg_dir_base.h"
#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/ftn_addr.h"
#include "outbound/held_packets.h"
#include "outbound/pkt.h"
#include "report/traffic_log.h"
#include "rules/action.h"
#include "rules/actions_internal.h"
#include "rules/attached_files.h"
#include "rules/scan_dir.h"

namespace {

void SetRoutedVia(cMSG* msg, const FtnAddr& via) {
  std::memset(msg->routedVia, 0, sizeof msg->routedVia);
  const char* text = via.Text();  // no copy of its own: taken at once
  std::memcpy(msg->routedVia, text, strnlen(text, sizeof msg->routedVia - 1));
}

// ": <the system's reason>" after a failure line, when the system gave one.
std::string ReasonSuffix(int err_no) { return err_no ? ": " + ErrorText(err_no) : std::string(); }

void ClearRoutedVia(cMSG* msg) { std::memset(msg->routedVia, 0, sizeof msg->routedVia); }

bool KillRouted(const cMSG& msg) {
  switch (g_cfg.kill_routed_message) {
    case kKillRoutedNever:
      return false;
    case kKillRoutedFlag:
      return (msg.flags & kMsgKs) != 0;
    default:
      return true;
  }
}

// The destinations whose packets and busy flags the Routes of this ScanDir keep: messages to
// the same nodes are written without opening the packet and taking the flag for each. Bounded
// by the files the process may hold open. Never destroyed, so that no destructor runs at exit
// after the held flags were removed.
HeldPackets& Held() {
  static HeldPackets* const held =
      new HeldPackets(HeldPackets::CapacityFor(Os().OpenFileLimit()));
  return *held;
}

// The packets routed since the last barrier, as a member of the group commit: the barrier
// syncs them before the routed messages that stepped aside are removed.
class RoutedPackets final : public BarrierMember {
 public:
  int SyncWrites() override {
    int err_no = 0;
    bool reported = false;
    if (SyncWrittenPackets(&err_no, &reported)) return 1;
    if (reported) return 0;  // a gathered write failed, with its line
    g_log.Level(kLogError) << "Error syncing routed packets" << ReasonSuffix(err_no) << '\n';
    return 0;
  }
  int FinishRemovals(bool) override { return 1; }
};

RoutedPackets& Routed() {
  static RoutedPackets* const routed = new RoutedPackets;  // never destroyed (see Held)
  return *routed;
}

// Whether a message deleted from base waits for the barrier while writes are pending (a
// *.MSG base lets it wait): only then may its packet be synced with the next group.
bool RemovalsWait(MSGBASE* base) { return dynamic_cast<MSGASMSG*>(base) != nullptr; }

// "Route message from A to B via C\n", composed at once: the log takes it as one piece
// instead of seven (every message routed logs it).
struct RouteLine {
  RouteLine(const FtnAddr& from, const FtnAddr& to, const FtnAddr& via) {
    char* p = Put(text, "Route message from ");
    p = from.AppendText(p);
    p = Put(p, " to ");
    p = to.AppendText(p);
    p = Put(p, " via ");
    p = via.AppendText(p);
    *p++ = '\n';
    *p = '\0';
  }
  template <size_t N>
  static char* Put(char* p, const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    return p + N - 1;
  }
  char text[sizeof "Route message from " + sizeof " to " + sizeof " via " +
            3 * FtnAddr::kTextSize];
};

}  // namespace

int ReleaseHeldRoute() { return Held().CloseAll(); }

FtnAddr ViaAddress(const Action& a, const cMSG& msg) {
  if (!(a.address.zone & kAddrTo)) return a.address;
  FtnAddr via = msg.toAddr;
  if (!(a.address.point & kAddrTo)) via.point = 0;
  return via;
}

int ExecuteRoute(Action& a, MSGBASE* base, cMSG* msg) {
  ScopedFileInbound inbound(a.owner && a.owner->own.has_file_inbound ? &a.owner->own.file_inbound
                                                                     : nullptr);
  const FtnAddr via = ViaAddress(a, *msg);
  g_log.Level(kLogAction) << RouteLine(msg->fromAddr, msg->toAddr, via).text;
  SetRoutedVia(msg, via);
  if (a.beforeRoute) {
    // Its actions see the control lines as they will be written (the packet writer prepares
    // them again itself).
    msg->PrepareKludges();
    if (!ReleaseHeldRoute()) return 0;
    g_log.Level(kLogAction) << " Execute 'BeforeRoute' ScanDir." << '\n';
    a.beforeRoute->DoWithRoute(base, msg);
    ClearRoutedVia(msg);
  }
  PKT& pkt = Held().For(via, a.flavour);
  if (GatheredWriteFailed()) {  // making room let a destination go, and its write failed
    ReleaseHeldRoute();
    return 0;
  }
  msg->AddVia();
  // In a *.MSG base the packet is made durable with the group commit: the message, deleted
  // below, is removed only after the barrier has synced the packet (and the packet may gather
  // it to write it with others). Other bases delete at once, so the packet is synced before
  // Save returns.
  const bool group = RemovalsWait(base);
  std::string name;
  if (group) {
    name = base->MsgName();  // a *.MSG base's name does not change with the write
    pkt.SetMessageName(name);
  }
  SetPacketSyncDeferred(group);
  const PktResult r = pkt.Save(msg, a.flavour, AttachFullPaths(*msg));
  SetPacketSyncDeferred(false);
  const int err_no = pkt.err_no();  // pkt is gone once the destinations are let go
  if (!group) name = base->MsgName();
  // Kept open only while the message is routed: Save let the destination go on any other
  // result, and every failure below lets all of them go.
  switch (r) {
    case PktResult::Busy:
      g_log.Level(kLogNotice) << via << " is Busy now." << '\n';
      return 1;
    case PktResult::NullSize:
      g_log.Level(kLogNotice) << "?UT file for address " << via << " is null size. Message "
                              << name << " skipped." << '\n';
      return 1;
    case PktResult::Error:
      ReleaseHeldRoute();
      g_log.Level(kLogError) << "Error routing message " << name << " to " << via
                             << ReasonSuffix(err_no) << '\n';
      return 0;
    case PktResult::LoError:
      ReleaseHeldRoute();
      g_log.Level(kLogError) << "Error routing files attached to message " << name << " to "
                             << via << ReasonSuffix(err_no) << '\n';
      return 0;
    case PktResult::Invalid:
      g_log.Level(kLogError) << "?LO file for address " << via << " is invalid. Message "
                             << name << " skipped." << '\n';
      return 1;
    default:
      break;
  }
  if (GatheredWriteFailed()) {  // the bound on gathered bytes wrote others', and one failed
    ReleaseHeldRoute();
    return 0;
  }
  // The traffic log's template sees the via address through routedVia, also when a
  // before-route ScanDir cleared it (without one it still holds it); afterwards it is as the
  // route steps leave it.
  if (a.beforeRoute) SetRoutedVia(msg, via);
  WriteTrafficLog(msg, via);
  if (a.beforeRoute) ClearRoutedVia(msg);
  if (group) {
    JoinBarrier(&Routed());
    if (!CountWrite()) {  // a barrier ran and failed: its line is written
      ReleaseHeldRoute();
      return 0;
    }
  }
  if (KillRouted(*msg) && !base->DeleteMsg()) {
    g_log.Level(kLogError) << "Error deleting message " << name << '\n';
    ReleaseHeldRoute();
    return 0;
  }
  if (a.afterRoute) {
    // Its actions may want the destinations, or run programs.
    if (!ReleaseHeldRoute()) return 0;
    g_log.Level(kLogAction) << " Execute 'AfterRoute' ScanDir." << '\n';
    SetRoutedVia(msg, via);
    a.afterRoute->DoWithRoute(base, msg);
    ClearRoutedVia(msg);
  }
  return 1;
}

int ExecutePoll(Action& a, MSGBASE*, cMSG* msg) {
  const FtnAddr addr = ViaAddress(a, *msg);
  const std::string text = addr.ToString();
  g_log.Level(kLogAction) << "Poll " << text << '\n';
  PKT pkt;
  pkt.SetAddress(addr);
  const PktResult r = pkt.Poll(a.flavour);
  pkt.Close();
  if (r == PktResult::Busy) {
    g_log.Level(kLogNotice) << text << " is Busy now." << '\n';
    return 1;
  }
  if (r == PktResult::Error) {
    g_log.Level(kLogError) << "Error generating poll to " << text << ReasonSuffix(pkt.err_no())
                           << '\n';
    return 0;
  }
  return 1;
}
