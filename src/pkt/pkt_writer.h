#ifndef SULVEX_PKT_PKT_WRITER_H_
#define SULVEX_PKT_PKT_WRITER_H_

// The bytes of a packet as this system writes them: header, packed messages, terminator.
// No file access here: the outbound's PKT puts the bytes into place.

#include <cstdint>
#include <string>

#include "msg/ftn_addr.h"
#include "pkt/pkt_format.h"

class cMSG;

// The header for a packet from own to dest with password (at most 8 bytes taken; "" for none:
// 8 NUL bytes), dated at t in local time. Unset address parts are written as 0.
PktHeader MakePktHeader(const FtnAddr& own, const FtnAddr& dest, const std::string& password,
                        int64_t t);

// Appends the 58 header bytes.
void AppendPktHeader(const PktHeader& h, std::string* out);

// Appends msg packed: the 34-byte message header, to-name, from-name and subject (at most 35,
// 35 and 71 characters, each then a NUL), then the text with its NUL (cMSG::WriteTextTo, which
// prepares the control lines first).
void AppendPackedMessage(cMSG* msg, std::string* out);

// Appends the two NUL bytes that end a packet.
void AppendPktTerminator(std::string* out);

#endif  // SULVEX_PKT_PKT_WRITER_H_
