/*
 * Reads the data and index files of an area into memory and returns 1 if their contents agree, or
 * 0 with the first problem found. The base header comes first, because the bounds used later come
 * from it. The message chain is then walked in step with the index, and the free chain after it.
 * Both walks fetch frames through one lambda, which also records the space each frame takes, so
 * that a last pass can look for overlaps across the two chains.
 */
#include "msgapi/squish_check.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "msgapi/squish_format.h"

namespace {

// The whole of a file, or false.
bool Slurp(const std::string& path, std::string* out) {
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kRead, &f, nullptr)) return false;
  out->clear();
  char buf[1 << 16];
  long r;
  while ((r = f->Read(buf, sizeof buf, nullptr)) > 0) out->append(buf, static_cast<size_t>(r));
  // Zero is the end of the file; a negative result is a read error, and the partial contents must
  // not be checked as if whole.
  return r == 0;
}

// The upper-case name is returned without a test, so a file missing under both names shows up when
// Slurp opens it.
std::string Either(const std::string& name, const char* lower, const char* upper) {
  std::string p = name + lower;
  if (Os().CheckAccess(p, Access::kExists, nullptr)) return p;
  return name + upper;
}

// Returns 0 so that a check can store its message and leave in one statement.
int Fail(std::string* problem, const std::string& what) {
  *problem = what;
  return 0;
}

}  // namespace

int CheckSquishArea(const std::string& name, std::string* problem) {
  std::string sqd, sqi;
  if (!Slurp(Either(name, ".sqd", ".SQD"), &sqd)) return Fail(problem, "no .sqd file");
  if (!Slurp(Either(name, ".sqi", ".SQI"), &sqi)) return Fail(problem, "no .sqi file");
  if (sqd.size() < sq::kBaseHeaderSize) return Fail(problem, "short .sqd file");
  sq::BaseHeader h;
  sq::DecodeBaseHeader(sqd.data(), &h);
  // Later reads rest on this: end_frame lies within the file and is not below len, so the
  // subtraction for max_frames cannot wrap.
  if (const char* why = sq::BaseHeaderProblem(h, sqd.size())) return Fail(problem, why);
  // A longer index is accepted; only the first num_msg records are read.
  if (sqi.size() < static_cast<size_t>(h.num_msg) * sq::kIndexRecordSize) {
    return Fail(problem, "index shorter than the message count");
  }
  std::vector<std::pair<uint32_t, uint64_t>> extents;  // frame offset, bytes
  auto frame_at = [&](uint32_t ofs, sq::FrameHeader* fh, std::string* why) {
    // The sum is taken in 64 bits, since an offset near the top of the 32-bit range would wrap and
    // pass.
    if (ofs < h.len || static_cast<uint64_t>(ofs) + sq::kFrameHeaderSize > h.end_frame) {
      *why = "frame offset " + std::to_string(ofs) + " out of bounds";
      return false;
    }
    sq::DecodeFrameHeader(sqd.data() + ofs, fh);
    if (fh->id != sq::kFrameId) {
      *why = "no frame id at " + std::to_string(ofs);
      return false;
    }
    if (static_cast<uint64_t>(ofs) + sq::kFrameHeaderSize + fh->frame_length > h.end_frame) {
      *why = "frame at " + std::to_string(ofs) + " passes the end of data";
      return false;
    }
    extents.emplace_back(ofs, sq::kFrameHeaderSize + static_cast<uint64_t>(fh->frame_length));
    return true;
  };
  // Each frame takes at least its 28-byte header, which limits how many can fit: with len 256 and
  // end_frame 1000, 744 / 28 + 1 gives 27.
  const uint64_t max_frames = (h.end_frame - h.len) / sq::kFrameHeaderSize + 1;

  // The message chain, in index order.
  std::string why;
  uint32_t prev = 0, cur = h.begin_frame, count = 0;
  while (cur != 0) {
    if (count >= h.num_msg || count > max_frames) {
      return Fail(problem, "message chain longer than the message count (or a loop)");
    }
    sq::FrameHeader fh;
    if (!frame_at(cur, &fh, &why)) return Fail(problem, why);
    if (fh.frame_type != sq::kFrameNormal) return Fail(problem, "message frame not normal");
    if (fh.prev_frame != prev) return Fail(problem, "message chain back link wrong");
    if (fh.msg_length > fh.frame_length || fh.msg_length < sq::kXmsgSize + fh.clen) {
      return Fail(problem, "message frame lengths disagree");
    }
    sq::IndexRecord r;
    sq::DecodeIndexRecord(sqi.data() + count * sq::kIndexRecordSize, &r);
    if (r.ofs != cur) return Fail(problem, "index record " + std::to_string(count + 1) +
                                               " does not point at its frame");
    XMSG x;
    sq::DecodeXmsg(sqd.data() + cur + sq::kFrameHeaderSize, &x);
    // SquishHash leaves the top bit clear, and the index also carries the read state from
    // attribute bit 0x4.
    uint32_t hash = sq::SquishHash(x.to, sizeof x.to) | ((x.attr & 0x4u) ? sq::kHashReadBit : 0);
    if (r.hash != hash) return Fail(problem, "hash of record " + std::to_string(count + 1));
    if (count > 0) {
      sq::IndexRecord p;
      sq::DecodeIndexRecord(sqi.data() + (count - 1) * sq::kIndexRecordSize, &p);
      // Gaps are fine, as deletion leaves them, but equal ids fail.
      if (p.umsgid >= r.umsgid) return Fail(problem, "index ids not ascending");
    }
    if (r.umsgid >= h.uid) return Fail(problem, "index id not below the next id");
    prev = cur;
    cur = fh.next_frame;
    ++count;
  }
  if (count != h.num_msg) return Fail(problem, "message chain shorter than the message count");
  // For an empty chain prev is still 0, so last_frame must be 0 too.
  if (prev != h.last_frame) return Fail(problem, "last frame is not the chain's end");

  // The free chain.
  prev = 0;
  cur = h.free_frame;
  uint64_t steps = 0;
  while (cur != 0) {
    // The header holds no count of free frames, so the walk is limited by what could fit.
    if (++steps > max_frames) return Fail(problem, "free chain loops");
    sq::FrameHeader fh;
    if (!frame_at(cur, &fh, &why)) return Fail(problem, why);
    if (fh.frame_type != sq::kFrameFree) return Fail(problem, "free chain frame not free");
    if (fh.prev_frame != prev) return Fail(problem, "free chain back link wrong");
    prev = cur;
    cur = fh.next_frame;
  }
  if (prev != h.last_free_frame) return Fail(problem, "last free frame is not the chain's end");

  // Once sorted by offset, comparing neighbours finds any overlap. A frame at 256 with
  // frame_length 300 ends at 584, so the next may start at 584 but not at 583. Unused gaps pass.
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i - 1].first + extents[i - 1].second > extents[i].first) {
      return Fail(problem, "frames overlap at " + std::to_string(extents[i].first));
    }
  }
  return 1;
}
