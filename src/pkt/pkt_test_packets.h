#ifndef SULVEX_PKT_PKT_TEST_PACKETS_H_
#define SULVEX_PKT_PKT_TEST_PACKETS_H_

// Packets for tests and benchmarks: netmail from "Sender Two" at 2:5020/2 to "Receiver One"
// at 2:5020/1, in a packet from 2:5020/2 to 2:5020/1 without password, made by our writer.

#include <cstdint>
#include <cstdio>
#include <string>

#include "msg/cmsg.h"
#include "pkt/pkt_writer.h"

// Appends the 58-byte packet header.
inline void AppendTestPktHeader(std::string* bytes) {
  AppendPktHeader(MakePktHeader(FtnAddr(2, 5020, 2, 0), FtnAddr(2, 5020, 1, 0), "", 1700000000),
                  bytes);
}

// Appends one packed netmail with the subject and body given, written at `written`.
inline void AppendTestNetmail(const std::string& subject, const std::string& body,
                              std::string* bytes, int64_t written = 0) {
  cMSG m;
  m.Reset();
  m.fromAddr = FtnAddr(2, 5020, 2, 0);
  m.toAddr = FtnAddr(2, 5020, 1, 0);
  m.written = written;
  std::snprintf(m.fromName, sizeof m.fromName, "Sender Two");
  std::snprintf(m.toName, sizeof m.toName, "Receiver One");
  std::snprintf(m.subject, sizeof m.subject, "%s", subject.c_str());
  m.SetBody(body.data(), body.size());
  AppendPackedMessage(&m, bytes);
}

#endif  // SULVEX_PKT_PKT_TEST_PACKETS_H_
