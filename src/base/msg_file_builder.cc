#include "base/msg_file_builder.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void PutText(std::string* s, size_t at, size_t size, const std::string& text) {
  std::memcpy(&(*s)[at], text.data(), std::min(size, text.size()));
}

}  // namespace

// The offsets are written out here, not taken from the library's format constants, so that
// a wrong constant there shows as a difference.
std::string MsgBytes(const MsgSpec& m) {
  std::string s(190, '\0');
  PutText(&s, 0, 36, m.from);
  PutText(&s, 36, 36, m.to);
  PutText(&s, 72, 72, m.subject);
  PutText(&s, 144, 20, m.date);
  Put16(&s, 164, m.times_read);
  Put16(&s, 166, m.to_node);
  Put16(&s, 168, m.from_node);
  Put16(&s, 170, m.cost);
  Put16(&s, 172, m.from_net);
  Put16(&s, 174, m.to_net);
  Put16(&s, 176, m.to_zone);
  Put16(&s, 178, m.from_zone);
  Put16(&s, 180, m.to_point);
  Put16(&s, 182, m.from_point);
  Put16(&s, 184, m.reply_to);
  Put16(&s, 186, m.attr);
  Put16(&s, 188, m.next_reply);
  s += m.body;
  if (m.nul) s += '\0';
  return s;
}
