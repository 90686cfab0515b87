#ifndef SULVEX_OUTBOUND_OUTBOUND_NAME_H_
#define SULVEX_OUTBOUND_OUTBOUND_NAME_H_

// Names of a destination's files in the outbound, in the form binkd and crashmail on Linux
// use: new names in lower case; an existing file or directory is honoured in either letter
// case (all lower or all upper), so that no lower-case twin of another program's file appears.
// Every lookup is a stat of one name: the outbound is never listed.

#include <string>

#include "msg/ftn_addr.h"

// Flavours 0 Direct, 1 Crash, 2 Hold, 3 Normal; the packet writer's kind 4 is a new packet
// in the APKT directory.
inline constexpr int kPktKindAPkt = 4;

// ".dut" ".cut" ".hut" ".out"; ".dlo" ".clo" ".hlo" ".flo" (flavour 0..3; others: Normal).
const char* PacketExtension(int flavour);
const char* FlowExtension(int flavour);
inline constexpr char kBusyExtension[] = ".bsy";

// The path of the destination's files without extension: BSO (zone directory beside the
// outbound for other zones than the main address's, point directory for points) or, with
// UseASO, "<outbound>/zone.net.node.point". A zone or point directory that exists in upper
// case is used under that name.
std::string OutboundBaseName(const FtnAddr& addr);

// base + ext as it exists: the lower-case name when it exists, else the name whose last
// component is upper-cased when that exists; otherwise the lower-case name (to create).
// Returns true when one exists (*path then names it).
bool FindOutboundFile(const std::string& base, const char* ext, std::string* path);
std::string OutboundFile(const std::string& base, const char* ext);

// A flow file's name for a packet or flow file name: ".out" gives ".flo", other ".?ut" names
// ".?lo", and the letter case of the extension is kept. Other names: the last two characters
// become "lo".
std::string FlowNameFor(const std::string& name);

// A packet path in the APKT directory that exists in neither letter case:
// "<APktDir>/%08lx.pkt" from MsgSerial.
std::string NewAPktName();

#endif  // SULVEX_OUTBOUND_OUTBOUND_NAME_H_
