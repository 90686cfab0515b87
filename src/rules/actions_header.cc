// The header template of Rewrite and NewMsg.

#include <cstring>
#include <string>

#include "core/log_stream.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/mask.h"

namespace {

// The attribute letters a header may set or clear: word (1 or 2), lowest bit of the two-bit
// field, attribute bit. A, E, e, g, x and the loop count test but never change a message.
struct AttrLetter {
  int word;
  int bit;
  uint32_t attr;
};
constexpr AttrLetter kAttrLetters[] = {
    {1, 6, kMsgScn},  {1, 8, kMsgLok},  {1, 10, kMsgAs},  {1, 14, kMsgPvt},
    {1, 16, kMsgCra}, {1, 18, kMsgRcv}, {1, 20, kMsgSnt}, {1, 22, kMsgAtt},
    {1, 24, kMsgTrn}, {1, 26, kMsgOrp}, {1, 28, kMsgKs},  {1, 30, kMsgLoc},
    {2, 0, kMsgHld},  {2, 2, kMsgFrq},  {2, 4, kMsgRrq},  {2, 6, kMsgIrr},
    {2, 8, kMsgArq},  {2, 10, kMsgFurq}, {2, 12, kMsgDir}, {2, 14, kMsgImm},
    {2, 16, kMsgCfm}, {2, 20, kMsgTfs}, {2, 22, kMsgKfs},
};

// Copies text into a fixed field, zero padded; a text as long as the field fills it without
// a terminator, a longer one is cut.
void CopyToField(char* field, size_t size, const char* text, size_t len) {
  if (len > size) len = size;
  std::memset(field, 0, size);
  std::memcpy(field, text, len);
}

// The name the header asks for: from_side picks the from-name rules ("*" and "$" = source's
// from-name, "%" = its to-name), else the to-name rules ("*" and "%" = to-name, "$" = from-name).
void ApplyName(const std::string& pattern, const char (&src_from)[36], const char (&src_to)[36],
               bool from_side, char (&out)[36]) {
  const char* take = nullptr;
  if (pattern == "*") take = from_side ? src_from : src_to;
  else if (pattern == "$") take = src_from;
  else if (pattern == "%") take = src_to;
  if (take) {
    std::memcpy(out, take, sizeof(out));
  } else {
    CopyToField(out, sizeof(out), pattern.data(), pattern.size());
  }
}

bool Carries(const FtnAddr& a, uint32_t mark) {
  return ((a.zone | a.net | a.node | a.point) & mark) != 0;
}

// The address the header asks for. wild_from: the source address whose parts replace "*"
// parts; own_for: the address whose serving own address "@" stands for.
FtnAddr ApplyAddress(const FtnAddr& pattern, const FtnAddr& wild_from, const FtnAddr& src_from,
                     const FtnAddr& src_to, const FtnAddr& own_for) {
  FtnAddr out = pattern;
  if (pattern.zone & kAddrWildcard) out.zone = wild_from.zone;
  if (pattern.net & kAddrWildcard) out.net = wild_from.net;
  if (pattern.node & kAddrWildcard) out.node = wild_from.node;
  if (pattern.point & kAddrWildcard) out.point = wild_from.point;
  if (Carries(pattern, kAddrTo)) out = src_to;
  if (Carries(pattern, kAddrFrom)) out = src_from;
  if (Carries(pattern, kAddrOwn)) out = AkaFor(own_for);
  return out;
}

}  // namespace

void ApplyHeader(cMSG* source, cMSG* destination, const NormalMask& header) {
  const bool same = source == destination;
  // Copies first: with Rewrite the source is overwritten while it is read.
  char src_from_name[36];
  char src_to_name[36];
  std::memcpy(src_from_name, source->fromName, sizeof(src_from_name));
  std::memcpy(src_to_name, source->toName, sizeof(src_to_name));
  const FtnAddr src_from = source->fromAddr;
  const FtnAddr src_to = source->toAddr;

  ApplyName(header.fromName, src_from_name, src_to_name, true, destination->fromName);
  ApplyName(header.toName, src_from_name, src_to_name, false, destination->toName);
  if (!same) std::memcpy(destination->subject, source->subject, sizeof(destination->subject));

  destination->fromAddr = ApplyAddress(header.fromAddr, src_from, src_from, src_to, src_to);
  destination->toAddr = ApplyAddress(header.toAddr, src_to, src_from, src_to, src_from);
  if (destination->fromAddr != src_from) destination->flags |= kMsgNewMsgId;

  for (const AttrLetter& l : kAttrLetters) {
    const uint32_t word = l.word == 1 ? header.flags1 : header.flags2;
    const uint32_t field = (word >> l.bit) & 3u;
    if (field == 1) destination->flags |= l.attr;
    else if (field == 2 || !same) destination->flags &= ~l.attr;
  }

  if (header.subject != "*") {
    const std::string subject = ExpandText(destination, header.subject);
    CopyToField(destination->subject, sizeof(destination->subject), subject.data(),
                subject.size());
  }

  if (g_log.Limit() >= 5) {
    g_log.Level(kLogTrace) << "----------------------- Destin message -----------------" << '\n';
    destination->Print();
    g_log.Level(kLogTrace) << "----------------------- Source message -----------------" << '\n';
    source->Print();
  }
}
