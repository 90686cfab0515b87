#ifndef SULVEX_MSGAPI_SQUISH_FORMAT_H_
#define SULVEX_MSGAPI_SQUISH_FORMAT_H_

// The Squish area files: the 256-byte base header and the frames of the .sqd file, the 12-byte
// records of the .sqi index, the 238-byte stored header. All fields little-endian, encoded
// byte by byte.

#include <cstddef>
#include <cstdint>

#include "msgapi/msgapi.h"

namespace sq {

inline constexpr uint32_t kBaseHeaderSize = 256;
inline constexpr uint32_t kFrameHeaderSize = 28;
inline constexpr uint32_t kXmsgSize = 238;
inline constexpr uint32_t kIndexRecordSize = 12;
inline constexpr uint32_t kFrameId = 0xAFAE4453u;
inline constexpr uint32_t kMaxMessages = 1000000;  // readers refuse more
inline constexpr uint32_t kMaxHeaderLen = 1024;     // readers refuse a len at or above it

inline constexpr uint16_t kFrameNormal = 0;
inline constexpr uint16_t kFrameFree = 1;
inline constexpr uint16_t kFrameLzss = 2;
inline constexpr uint16_t kFrameUpdate = 3;

inline constexpr uint32_t kHashReadBit = 0x80000000u;
inline constexpr uint32_t kBlankUid = 0xFFFFFFFFu;

struct BaseHeader {
  uint16_t len = kBaseHeaderSize;
  uint32_t num_msg = 0;
  uint32_t high_msg = 0;
  uint32_t skip_msg = 0;
  uint32_t high_water = 0;
  uint32_t uid = 1;
  char base[80] = {};
  uint32_t begin_frame = 0;
  uint32_t last_frame = 0;
  uint32_t free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_frame = kBaseHeaderSize;
  uint32_t max_msg = 0;
  uint16_t keep_days = 0;
  uint16_t sz_sqhdr = kFrameHeaderSize;
};

struct FrameHeader {
  uint32_t id = kFrameId;
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t msg_length = 0;
  uint32_t clen = 0;
  uint16_t frame_type = kFrameNormal;
};

struct IndexRecord {
  uint32_t ofs = 0;
  uint32_t umsgid = kBlankUid;
  uint32_t hash = 0xFFFFFFFFu;
};

void EncodeBaseHeader(const BaseHeader& h, char out[kBaseHeaderSize]);
void DecodeBaseHeader(const char in[kBaseHeaderSize], BaseHeader* h);
void EncodeFrameHeader(const FrameHeader& f, char out[kFrameHeaderSize]);
void DecodeFrameHeader(const char in[kFrameHeaderSize], FrameHeader* f);
void EncodeIndexRecord(const IndexRecord& r, char out[kIndexRecordSize]);
void DecodeIndexRecord(const char in[kIndexRecordSize], IndexRecord* r);
void EncodeXmsg(const XMSG& x, char out[kXmsgSize]);
// Text fields are copied as stored: a field filled to its end has no NUL.
void DecodeXmsg(const char in[kXmsgSize], XMSG* x);

// The index hash of a to-name: the Weinberger form with OR, 32-bit, A-Z folded only (bytes
// taken unsigned), the top bit clear. Reads up to the NUL or n bytes.
uint32_t SquishHash(const char* name, size_t n);

// Why the base header cannot be used (file_size: the .sqd size), or null when it can.
const char* BaseHeaderProblem(const BaseHeader& h, uint64_t file_size);

}  // namespace sq

#endif  // SULVEX_MSGAPI_SQUISH_FORMAT_H_
