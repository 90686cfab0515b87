/*
 * Builds a packet in memory by appending to a caller's string, which is never cleared here. The
 * order of calls makes the format: header first, then any number of messages, then the terminator
 * once. Nothing is kept between calls and no length or count is stored, so a reader finds each
 * message only by walking the NULs of the one before.
 */
#include "pkt/pkt_writer.h"

#include <cstring>
#include <ctime>

#include "core/coding.h"
#include "core/fido_date.h"
#include "core/platform.h"
#include "msg/cmsg.h"

namespace {

// Appends the field's text (up to its first NUL, at most max bytes) and a NUL byte.
void PutName(const char* field, size_t max, std::string* out) {
  // strnlen stops at max, so a field that fills its array without a NUL is not read past its end.
  out->append(field, strnlen(field, max));
  out->push_back('\0');
}

}  // namespace

PktHeader MakePktHeader(const FtnAddr& own, const FtnAddr& dest, const std::string& password,
                        int64_t t) {
  PktHeader h;
  std::tm tm{};
  Os().LocalTime(t, &tm);
  h.orig_node = own.Node();
  h.dest_node = dest.Node();
  h.year = static_cast<uint16_t>(tm.tm_year + 1900);
  // tm_mon counts from 0 and is stored so: January is 0, December 11. The year is stored in full
  // (tm_year 123 gives 2023).
  h.month = static_cast<uint16_t>(tm.tm_mon);
  h.day = static_cast<uint16_t>(tm.tm_mday);
  h.hour = static_cast<uint16_t>(tm.tm_hour);
  h.minute = static_cast<uint16_t>(tm.tm_min);
  h.second = static_cast<uint16_t>(tm.tm_sec);
  h.baud = pkt::kBaudValue;
  h.packet_type = pkt::kType2;
  h.orig_net = own.Net();
  h.dest_net = dest.Net();
  h.product_low = pkt::kProductLowValue;
  h.rev_major = pkt::kRevMajorValue;
  // A password of full size fills the field and leaves no NUL after it.
  std::memcpy(h.password, password.data(),
              password.size() < pkt::kPasswordSize ? password.size() : pkt::kPasswordSize);
  h.orig_zone = own.Zone();
  h.dest_zone = dest.Zone();
  h.aux_net = 0;
  h.cap_word_copy = pkt::kCapWordCopyValue;
  h.product_high = pkt::kProductHighValue;
  h.rev_minor = pkt::kRevMinorValue;
  h.cap_word = pkt::kCapWordValue;
  h.orig_zone2 = own.Zone();
  h.dest_zone2 = dest.Zone();
  h.orig_point = own.Point();
  h.dest_point = dest.Point();
  h.product_data = 0;
  return h;
}

void AppendPktHeader(const PktHeader& h, std::string* out) {
  char buf[pkt::kHeaderSize];
  EncodePktHeader(h, buf);
  out->append(buf, sizeof buf);
}

void AppendPackedMessage(cMSG* msg, std::string* out) {
  char head[pkt::kMsgHeaderSize] = {};
  EncodeFixed16(head + pkt::kMsgType, pkt::kMsgType2);
  EncodeFixed16(head + pkt::kMsgOrigNode, msg->fromAddr.Node());
  EncodeFixed16(head + pkt::kMsgDestNode, msg->toAddr.Node());
  EncodeFixed16(head + pkt::kMsgOrigNet, msg->fromAddr.Net());
  EncodeFixed16(head + pkt::kMsgDestNet, msg->toAddr.Net());
  EncodeFixed16(head + pkt::kMsgAttr, msg->StoredAttr());
  // Only the low 16 bits fit the field: a cost of 65537 is written as 1.
  EncodeFixed16(head + pkt::kMsgCost, static_cast<uint16_t>(msg->cost & 0xFFFF));
  const char* date = FidoDateText(msg->written);
  // At most kMsgDateSize - 1 bytes are copied into the zeroed head, so the date field always ends
  // in a NUL.
  std::memcpy(head + pkt::kMsgDate, date, strnlen(date, pkt::kMsgDateSize - 1));
  out->append(head, sizeof head);
  // To-name goes before from-name, the order in which ReadPackedMessage takes them.
  PutName(msg->toName, pkt::kToNameMax, out);
  PutName(msg->fromName, pkt::kFromNameMax, out);
  PutName(msg->subject, pkt::kSubjectMax, out);
  msg->AppendTextTo(out);  // copied once, into its place
}

// Where the next message would start, these bytes read as message type 0, which ends the reading.
void AppendPktTerminator(std::string* out) { out->append(pkt::kTerminatorSize, '\0'); }
