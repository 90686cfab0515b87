#ifndef SULVEX_REPORT_TRAFFIC_LOG_H_
#define SULVEX_REPORT_TRAFFIC_LOG_H_

// The traffic log: one entry for every message written into a packet, so that the sysop sees
// what left the system, for whom and via which node.

class cMSG;
class FtnAddr;

// Appends the entry for msg, routed via `via`, to the TrafficLog: file (created when missing,
// never truncated): the fixed eight-line layout, or the expansion of TrafficLogTemplate:,
// which sees the via address through msg's routedVia. Without TrafficLog: nothing is written.
// Failures are logged (level 100) and otherwise ignored: the message already is in a packet.
void WriteTrafficLog(cMSG* msg, const FtnAddr& via);

#endif  // SULVEX_REPORT_TRAFFIC_LOG_H_
