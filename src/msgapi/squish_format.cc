/*
 * Converts the Squish records between their structs and their bytes on disk, computes the name
 * hash kept in the index, and judges whether a decoded base header is usable. Each field is read
 * and written at an explicit offset, so struct padding has no effect on the files; an encoder and
 * its decoder must therefore change together. The decoders check nothing: the caller supplies a
 * full-sized buffer and passes a base header to BaseHeaderProblem before relying on its offsets.
 */
#include "msgapi/squish_format.h"

#include <cstring>

#include "core/coding.h"

namespace sq {

namespace {

void Put16(char* p, uint16_t v) { EncodeFixed16(p, v); }
void Put32(char* p, uint32_t v) { EncodeFixed32(p, v); }
uint16_t Get16(const char* p) { return DecodeFixed16(p); }
uint32_t Get32(const char* p) { return DecodeFixed32(p); }

// Takes eight bytes, which is why orig at 148 is followed by dest at 156 and the dates at 164.
void PutAddr(char* p, const NETADDR& a) {
  Put16(p, a.zone);
  Put16(p + 2, a.net);
  Put16(p + 4, a.node);
  Put16(p + 6, a.point);
}

void GetAddr(const char* p, NETADDR* a) {
  a->zone = Get16(p);
  a->net = Get16(p + 2);
  a->node = Get16(p + 4);
  a->point = Get16(p + 6);
}

// Copies a text field up to its NUL, NUL-padded.
void PutText(char* dst, const char* src, size_t n) {
  // The scan stops at n, so a source that fills the field is copied whole and stored without a
  // NUL.
  size_t len = 0;
  while (len < n && src[len] != '\0') ++len;
  std::memcpy(dst, src, len);
  // Clears the tail so that leftovers behind the NUL in the source do not reach the file.
  std::memset(dst + len, 0, n - len);
}

// Copies all n bytes and adds no NUL, so a field that is full on disk stays unterminated; readers
// need the field size as a limit, as SquishHash takes it.
void GetText(char* dst, const char* src, size_t n) { std::memcpy(dst, src, n); }

}  // namespace

void EncodeBaseHeader(const BaseHeader& h, char out[kBaseHeaderSize]) {
  // The bytes that no field covers, 2 to 3 and those from 132 on, are written as zeros.
  std::memset(out, 0, kBaseHeaderSize);
  Put16(out + 0, h.len);
  Put32(out + 4, h.num_msg);
  Put32(out + 8, h.high_msg);
  Put32(out + 12, h.skip_msg);
  Put32(out + 16, h.high_water);
  Put32(out + 20, h.uid);
  std::memcpy(out + 24, h.base, sizeof h.base);
  // The name field is 80 bytes long and its last byte is forced to NUL, here and when decoding.
  out[24 + 79] = '\0';
  Put32(out + 104, h.begin_frame);
  Put32(out + 108, h.last_frame);
  Put32(out + 112, h.free_frame);
  Put32(out + 116, h.last_free_frame);
  Put32(out + 120, h.end_frame);
  Put32(out + 124, h.max_msg);
  Put16(out + 128, h.keep_days);
  Put16(out + 130, h.sz_sqhdr);
}

void DecodeBaseHeader(const char in[kBaseHeaderSize], BaseHeader* h) {
  h->len = Get16(in + 0);
  h->num_msg = Get32(in + 4);
  h->high_msg = Get32(in + 8);
  h->skip_msg = Get32(in + 12);
  h->high_water = Get32(in + 16);
  h->uid = Get32(in + 20);
  std::memcpy(h->base, in + 24, sizeof h->base);
  h->base[79] = '\0';
  h->begin_frame = Get32(in + 104);
  h->last_frame = Get32(in + 108);
  h->free_frame = Get32(in + 112);
  h->last_free_frame = Get32(in + 116);
  h->end_frame = Get32(in + 120);
  h->max_msg = Get32(in + 124);
  h->keep_days = Get16(in + 128);
  h->sz_sqhdr = Get16(in + 130);
}

void EncodeFrameHeader(const FrameHeader& f, char out[kFrameHeaderSize]) {
  Put32(out + 0, f.id);
  Put32(out + 4, f.next_frame);
  Put32(out + 8, f.prev_frame);
  Put32(out + 12, f.frame_length);
  Put32(out + 16, f.msg_length);
  Put32(out + 20, f.clen);
  Put16(out + 24, f.frame_type);
  // There is no memset here, so the two bytes after the type are cleared by hand; the decoder
  // ignores them.
  Put16(out + 26, 0);
}

void DecodeFrameHeader(const char in[kFrameHeaderSize], FrameHeader* f) {
  f->id = Get32(in + 0);
  f->next_frame = Get32(in + 4);
  f->prev_frame = Get32(in + 8);
  f->frame_length = Get32(in + 12);
  f->msg_length = Get32(in + 16);
  f->clen = Get32(in + 20);
  f->frame_type = Get16(in + 24);
}

void EncodeIndexRecord(const IndexRecord& r, char out[kIndexRecordSize]) {
  Put32(out + 0, r.ofs);
  Put32(out + 4, r.umsgid);
  Put32(out + 8, r.hash);
}

void DecodeIndexRecord(const char in[kIndexRecordSize], IndexRecord* r) {
  r->ofs = Get32(in + 0);
  r->umsgid = Get32(in + 4);
  r->hash = Get32(in + 8);
}

void EncodeXmsg(const XMSG& x, char out[kXmsgSize]) {
  Put32(out + 0, x.attr);
  PutText(out + 4, x.from, 36);
  PutText(out + 40, x.to, 36);
  PutText(out + 76, x.subj, 72);
  PutAddr(out + 148, x.orig);
  PutAddr(out + 156, x.dest);
  Put16(out + 164, x.date_written.date);
  Put16(out + 166, x.date_written.time);
  Put16(out + 168, x.date_arrived.date);
  Put16(out + 170, x.date_arrived.time);
  // The signed offset travels as its 16-bit pattern, -60 as 0xFFC4, and DecodeXmsg casts it back.
  Put16(out + 172, static_cast<uint16_t>(x.utc_ofs));
  Put32(out + 174, x.replyto);
  // Nine 4-byte entries fill 178 to 213, right up to umsgid at 214.
  for (int i = 0; i < 9; ++i) Put32(out + 178 + 4 * i, x.replies[i]);
  Put32(out + 214, x.umsgid);
  PutText(out + 218, x.ftsc_date, 20);
}

void DecodeXmsg(const char in[kXmsgSize], XMSG* x) {
  x->attr = Get32(in + 0);
  GetText(x->from, in + 4, 36);
  GetText(x->to, in + 40, 36);
  GetText(x->subj, in + 76, 72);
  GetAddr(in + 148, &x->orig);
  GetAddr(in + 156, &x->dest);
  x->date_written.date = Get16(in + 164);
  x->date_written.time = Get16(in + 166);
  x->date_arrived.date = Get16(in + 168);
  x->date_arrived.time = Get16(in + 170);
  x->utc_ofs = static_cast<int16_t>(Get16(in + 172));
  x->replyto = Get32(in + 174);
  for (int i = 0; i < 9; ++i) x->replies[i] = Get32(in + 178 + 4 * i);
  x->umsgid = Get32(in + 214);
  GetText(x->ftsc_date, in + 218, 20);
}

// Stops at a NUL or after n bytes, and an empty name gives 0. "All" is folded to "all": 0x61, then
// 0x610 + 0x6C = 0x67C, then 0x67C0 + 0x6C = 0x682C.
uint32_t SquishHash(const char* name, size_t n) {
  uint32_t h = 0;
  for (size_t i = 0; i < n && name[i] != '\0'; ++i) {
    uint32_t c = static_cast<unsigned char>(name[i]);
    // Only ASCII letters are folded; a locale-dependent conversion could change the hash of names
    // with high bytes.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    // Mixes the top four bits back in at bits 4 to 7, since the next shift pushes them out of the
    // 32-bit value.
    if (g != 0) h |= g >> 24;
  }
  // Bit 31 is cleared, so the hash itself never sets it.
  return h & 0x7FFFFFFFu;
}

const char* BaseHeaderProblem(const BaseHeader& h, uint64_t file_size) {
  if (h.len < kBaseHeaderSize || h.len >= kMaxHeaderLen) return "bad header length";
  if (h.sz_sqhdr != kFrameHeaderSize) return "bad frame header size";
  if (h.num_msg != h.high_msg) return "message count and highest number differ";
  if (h.num_msg > kMaxMessages) return "too many messages";
  // Widened before adding 1, so a uid of 0xFFFFFFFF does not wrap to 0 and reject every count
  // above it.
  if (static_cast<uint64_t>(h.num_msg) > static_cast<uint64_t>(h.uid) + 1) {
    return "message count above the next id";
  }
  // Equality with len is allowed: an empty area has both at 256.
  if (h.end_frame == 0 || h.end_frame < h.len) return "bad end of data";
  if (h.end_frame > file_size) return "end of data past the end of the file";
  // Only the upper limit is tested, so 0, meaning no frame, passes; CheckSquishArea tests each
  // offset it follows more closely.
  if (h.begin_frame > h.end_frame || h.last_frame > h.end_frame ||
      h.free_frame > h.end_frame || h.last_free_frame > h.end_frame) {
    return "frame pointer past the end of data";
  }
  return nullptr;
}

}  // namespace sq
