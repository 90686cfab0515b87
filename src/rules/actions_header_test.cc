// The header template of Rewrite and NewMsg.

#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/test_util.h"
#include "gtest/gtest.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"
#include "rules/mask.h"

namespace {

// A name that fills its 36-byte field has no terminator; strnlen stops at size, so the read never
// runs past the field.
std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

FtnAddr Addr(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

// An address mask with the mark on all four parts ("$", "%", "@" alone).
FtnAddr Marked(uint32_t mark) { return FtnAddr(mark, mark, mark, mark); }
FtnAddr AllWild() { return Marked(kAddrWildcard); }

// A header of "*" everywhere and no flags.
void StarHeader(NormalMask* h) {
  // Both flag words stay as NormalMask constructs them; a test adds its letters afterwards with
  // SetLetter.
  h->fromName = h->toName = h->subject = "*";
  h->fromAddr = h->toAddr = AllWild();
}

// Sets the two-bit field of an attribute letter: 1 present ("+"), 2 absent ("-").
void SetLetter(NormalMask* h, int word, int bit, uint32_t value) {
  (word == 1 ? h->flags1 : h->flags2) |= value << bit;
}

// Tests here set the main address and add an AKA, which live outside the fixture, so ResetRun
// brackets each test on both sides.
class ApplyHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRun(); }
  void TearDown() override { ResetRun(); }
};

TEST_F(ApplyHeaderTest, AllStarsRewriteChangesNothing) {
  auto msg = MakeMsg("A\r");
  // All three bits have a letter in the attribute table. With a separate destination a field of 0
  // would clear them; in place they must survive. Comparing the whole word also proves that
  // kMsgNewMsgId was not set.
  msg->flags |= kMsgPvt | kMsgKs | kMsgHld;
  const uint32_t flags = msg->flags;
  LogCapture log;
  NormalMask h;
  StarHeader(&h);
  ApplyHeader(msg.get(), msg.get(), h);
  EXPECT_EQ("Joe Sender", Field(msg->fromName, 36));
  EXPECT_EQ("Ann Receiver", Field(msg->toName, 36));
  EXPECT_EQ("Hi", Field(msg->subject, 72));
  EXPECT_EQ("2:5020/1", msg->fromAddr.ToString());
  EXPECT_EQ("2:5020/2.5", msg->toAddr.ToString());
  EXPECT_EQ(flags, msg->flags);
}

TEST_F(ApplyHeaderTest, ReplyToSenderFromOurServingAddress) {
  MainAddress() = Addr("2:5020/1000");
  AddAka(Addr("2:5020/2000"), Addr("2:5020/*.*"));
  auto src = MakeMsg("A\r");
  NormalMask h;
  StarHeader(&h);
  h.fromName = "Robot";
  h.toName = "$";
  h.toAddr = Marked(kAddrFrom);
  h.fromAddr = Marked(kAddrOwn);
  cMSG dest;
  ApplyHeader(src.get(), &dest, h);
  EXPECT_EQ("Robot", Field(dest.fromName, 36));
  EXPECT_EQ("Joe Sender", Field(dest.toName, 36));
  EXPECT_EQ("2:5020/1", dest.toAddr.ToString());
  EXPECT_EQ("2:5020/2000", dest.fromAddr.ToString());  // the AKA serving 2:5020/2.5
  EXPECT_EQ("Hi", Field(dest.subject, 72));
  EXPECT_NE(0u, dest.flags & kMsgNewMsgId);  // from-address changed
}

TEST_F(ApplyHeaderTest, NameAndAddressSwapInPlace) {
  auto msg = MakeMsg("A\r");
  NormalMask h;
  StarHeader(&h);
  // The swap works because ApplyHeader copies the names and addresses before it writes. Otherwise
  // "$" for the to-name would read a from-name already replaced by "Ann Receiver".
  h.fromName = "%";
  h.toName = "$";
  h.fromAddr = Marked(kAddrTo);
  h.toAddr = Marked(kAddrFrom);
  ApplyHeader(msg.get(), msg.get(), h);
  EXPECT_EQ("Ann Receiver", Field(msg->fromName, 36));
  EXPECT_EQ("Joe Sender", Field(msg->toName, 36));
  EXPECT_EQ("2:5020/2.5", msg->fromAddr.ToString());
  EXPECT_EQ("2:5020/1", msg->toAddr.ToString());
}

TEST_F(ApplyHeaderTest, WildcardPartsComeFromTheSource) {
  auto msg = MakeMsg("A\r");
  NormalMask h;
  StarHeader(&h);
  // Zone and net come from the source's from-address 2:5020/1, node and point are literal, giving
  // 2:5020/99. The next mask draws on the to-address 2:5020/2.5 instead, so only its zone changes,
  // to 3.
  h.fromAddr = FtnAddr(kAddrWildcard, kAddrWildcard, 99, 0);
  h.toAddr = FtnAddr(3, kAddrWildcard, kAddrWildcard, kAddrWildcard);
  ApplyHeader(msg.get(), msg.get(), h);
  EXPECT_EQ("2:5020/99", msg->fromAddr.ToString());
  EXPECT_EQ("3:5020/2.5", msg->toAddr.ToString());
  EXPECT_NE(0u, msg->flags & kMsgNewMsgId);
}

TEST_F(ApplyHeaderTest, UnchangedFromAddressWantsNoNewMsgId) {
  auto msg = MakeMsg("A\r");
  NormalMask h;
  StarHeader(&h);
  // Only a changed from-address asks for a new message id, so a new to-address must leave the flag
  // clear.
  h.toAddr = Addr("2:5020/77");
  ApplyHeader(msg.get(), msg.get(), h);
  EXPECT_EQ(0u, msg->flags & kMsgNewMsgId);
}

TEST_F(ApplyHeaderTest, LongNamesFillTheFieldAndSubjectIsExpanded) {
  auto msg = MakeMsg("A\r");
  NormalMask h;
  StarHeader(&h);
  // 36 characters fit exactly and leave no room for a terminator; the 40 of the to-name are cut to
  // 36.
  h.fromName = std::string(36, 'N');
  h.toName = std::string(40, 'T');
  h.subject = "Re: @Subject from @FromName";
  cMSG dest;
  ApplyHeader(msg.get(), &dest, h);
  EXPECT_EQ(0, std::memcmp(dest.fromName, std::string(36, 'N').data(), 36));
  EXPECT_EQ(0, std::memcmp(dest.toName, std::string(36, 'T').data(), 36));
  // The subject is expanded for the new header: its from-name is already the new one.
  EXPECT_EQ("Re: Hi from " + std::string(36, 'N'), Field(dest.subject, 72));
}

TEST_F(ApplyHeaderTest, AttributesKeptByRewriteClearedByNewMsg) {
  NormalMask h;
  StarHeader(&h);
  SetLetter(&h, 1, 14, 1);  // +p
  SetLetter(&h, 1, 28, 2);  // -k
  SetLetter(&h, 2, 12, 1);  // +d
  // g, A, E, e and x fields set in the header never change attributes.
  SetLetter(&h, 1, 0, 1);
  // Neither this field nor the one above has an entry in kAttrLetters, so the loop in ApplyHeader
  // never looks at them.
  SetLetter(&h, 2, 18, 1);

  auto msg = MakeMsg("A\r");
  // kMsgEcho has no letter either and so passes through untouched. Of the others, the field value
  // 2 clears kMsgKs, while kMsgCra and kMsgHld have field 0 and are kept in place.
  msg->flags |= kMsgKs | kMsgCra | kMsgHld | kMsgEcho;
  ApplyHeader(msg.get(), msg.get(), h);
  EXPECT_EQ(kMsgPvt | kMsgCra | kMsgHld | kMsgDir | kMsgEcho,
            msg->flags & ~static_cast<uint32_t>(kMsgNewMsgId | kMsgEmpty));

  auto src = MakeMsg("A\r");
  src->flags |= kMsgKs | kMsgCra | kMsgHld;
  cMSG dest;
  dest.flags |= kMsgCra | kMsgLoc;  // leftovers are cleared too
  ApplyHeader(src.get(), &dest, h);
  // The source's attributes are not carried over: kMsgHld is set there, its field is 0, and it
  // does not appear in the new message.
  EXPECT_EQ(kMsgPvt | kMsgDir, dest.flags & ~static_cast<uint32_t>(kMsgNewMsgId | kMsgEmpty));
}

}  // namespace
