/*
 * Converts a nodelist record to and from its fixed 520-byte form, and maps file times to a 32-bit
 * field and back to the nearest matching time.
 */
#include "nodelist/nodelist_info.h"

#include <cstring>

#include "core/coding.h"

std::string NodelistInfo::Name() const { return GetFixedText(name, kNodelistNameSize); }

void NodelistInfo::Encode(char* dst) const {
  std::memcpy(dst, name, kNodelistNameSize);
  EncodeFixed32(dst + 512, static_cast<uint32_t>(time));
  EncodeFixed32(dst + 516, zone);
}

NodelistInfo NodelistInfo::Decode(const char* src) {
  NodelistInfo info;
  std::memcpy(info.name, src, kNodelistNameSize);
  info.time = static_cast<int32_t>(DecodeFixed32(src + 512));
  info.zone = DecodeFixed32(src + 516);
  return info;
}

int32_t NodelistTime32(int64_t mtime) {
  uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(mtime) & 0xFFFFFFFFu);
  int32_t field;
  std::memcpy(&field, &low, sizeof field);  // two's complement reinterpretation
  return field;
}

int64_t NodelistTimeNear(int32_t field, int64_t now) {
  const int64_t kWrap = int64_t{1} << 32;
  int64_t t = field;
  // Step by whole wraps towards now; the result lies within half a wrap of it.
  int64_t wraps = (now - t) / kWrap;
  t += wraps * kWrap;
  // The division drops the remainder, so nearly a whole wrap can be left. With field 0 and now
  // 4000000000, wraps is 0 and this step gives 4294967296, which is 294967296 seconds from now.
  if (now - t > kWrap / 2) t += kWrap;
  if (t - now > kWrap / 2) t -= kWrap;
  return t;
}
