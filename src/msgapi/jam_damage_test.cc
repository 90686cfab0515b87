// Damaged JAM areas and writes that fail part way: failures with an error code, never a crash
// or a read outside the data, and the rest of the area stays readable and valid.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/test_util.h"
#include "msgapi/jam_area.h"
#include "msgapi/jam_format.h"
#include "msgapi/jam_test_util.h"

namespace {

using jamtest::MakeXmsg;
using jamtest::ReadAll;
using jamtest::WriteNew;

constexpr int kType = MSGTYPE_JAM | MSGTYPE_NOTH;
// The point numbers decide the control lines read back: kTo is point 1, which gives TOPT 1, while
// kFrom has point 0 and gets no line of its own.
const NETADDR kFrom{2, 5020, 2, 0}, kTo{2, 5020, 1, 1};

// Whole contents of the three files as strings, so a test can damage a copy and still hold the
// good bytes.
struct AreaFiles {
  std::string jhr, jdt, jdx;
};

class JamDamageTest : public ::testing::Test {
 protected:
  std::string Base() const { return dir_.File("area"); }
  AreaFiles Save() const {
    return AreaFiles{ReadFileOrMissing(Base() + ".jhr"), ReadFileOrMissing(Base() + ".jdt"),
                     ReadFileOrMissing(Base() + ".jdx")};
  }
  // All three files are written again, because a change can touch each of them. A failed ASSERT
  // here ends this helper and not the test that called it.
  void Restore(const AreaFiles& f) const {
    ASSERT_TRUE(WriteFile(Base() + ".jhr", f.jhr));
    ASSERT_TRUE(WriteFile(Base() + ".jdt", f.jdt));
    ASSERT_TRUE(WriteFile(Base() + ".jdx", f.jdx));
  }
  static std::string Subject(int i) { return "subject " + std::to_string(i); }
  // Length and filler letter depend on i, so text taken from a wrong offset does not compare
  // equal. Text(3) carries 21 letters 'd' and is 56 bytes long in all.
  static std::string Text(int i) {
    return "Text of message " + std::to_string(i) + "\r" + std::string(i * 7, 'a' + i % 26) +
           "\rSEEN-BY: 5020/1\r";
  }
  // An area of n messages.
  void Build(int n) {
    // MSGAREA_CRIFNEC creates the area when its header file does not exist; MSGAREA_NORMAL would
    // fail there with MERR_NOENT.
    auto a = JamOpenArea(Base(), MSGAREA_CRIFNEC, kType);
    ASSERT_NE(nullptr, a);
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("From", "To", Subject(i).c_str(), kFrom, kTo),
                           "\x01MSGID: 2:5020/2 " + std::to_string(i), Text(i)));
    }
  }
  // Message i (1-based) reads back complete.
  static void ExpectMessage(MsgArea* a, uint32_t n, int i) {
    // n is the number in the area now, i the message whose content is expected there. They differ
    // once a message was killed or replaced: after killing message 1, number 1 holds the content
    // of message 2.
    SCOPED_TRACE(n);
    jamtest::ReadBack r = ReadAll(a, n);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Subject(i), r.xmsg.subj);
    EXPECT_EQ(Text(i), r.text);
    // The area is not an echo area, so INTL and TOPT come before the stored control line. INTL
    // names the destination first, then the origin.
    EXPECT_EQ("\x01INTL 2:5020/1 2:5020/2\x01TOPT 1\x01MSGID: 2:5020/2 " + std::to_string(i),
              r.ctrl);
  }
  // Every index record points at a whole header whose subfields and text lie in the files,
  // and ActiveMsgs counts the live ones.
  void ExpectValid() const {
    // The check decodes the bytes on disk itself instead of going through the storage code, so a
    // wrong size or offset remembered there cannot hide a bad file.
    AreaFiles f = Save();
    ASSERT_GE(f.jhr.size(), jam::kBaseHeaderSize);
    ASSERT_EQ(0u, f.jdx.size() % 8);
    uint32_t live = 0;
    for (size_t i = 0; i < f.jdx.size(); i += 8) {
      SCOPED_TRACE(i / 8);
      // A record is a 4-byte CRC followed by the 4-byte header offset, hence + 4.
      const uint32_t off = DecodeFixed32(&f.jdx[i + 4]);
      ASSERT_NE(jam::kNone, off);
      ASSERT_LE(off + jam::kMsgHeaderSize, f.jhr.size());
      jam::MsgHeader h;
      ASSERT_TRUE(jam::DecodeMsgHeader(&f.jhr[off], &h));
      ASSERT_LE(off + jam::kMsgHeaderSize + h.subfield_len, f.jhr.size());
      std::vector<jam::Subfield> s;
      ASSERT_TRUE(jam::DecodeSubfields(&f.jhr[off + jam::kMsgHeaderSize], h.subfield_len, &s));
      // The sum is made in 64 bits: in 32 bits a large offset plus a length could wrap to a small
      // number and pass.
      ASSERT_LE(uint64_t{h.txt_offset} + h.txt_len, f.jdt.size());
      // Numbers follow the position in the index, starting at 1. Replacing a message keeps its
      // position and killing one keeps its record, so neither leaves a gap.
      EXPECT_EQ(1 + i / 8, h.message_number);
      if (!(h.attribute & jam::MSG_DELETED)) ++live;
    }
    EXPECT_EQ(live, DecodeFixed32(&f.jhr[12]));
  }

  TempDir dir_;
};

// Files whose syncs do nothing: the damage and faults below are about bytes, and hundreds of
// runs with real syncs would measure the disk.
class NoSyncPlatform final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // On success the opened file is moved into a wrapper that owns it from then on; on failure the
  // result of the base platform is passed on as it is.
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    if (!base().Open(path, mode, file, err_no)) return 0;
    *file = std::make_unique<NoSyncFile>(std::move(*file));
    return 1;
  }

 private:
  class NoSyncFile final : public File {
   public:
    explicit NoSyncFile(std::unique_ptr<File> f) : f_(std::move(f)) {}
    long Read(void* b, size_t n, int* e) override { return f_->Read(b, n, e); }
    int Write(const void* b, size_t n, int* e) override { return f_->Write(b, n, e); }
    int Seek(int64_t o, Whence w, int* e) override { return f_->Seek(o, w, e); }
    int64_t Tell() override { return f_->Tell(); }
    int Truncate(uint64_t s, int* e) override { return f_->Truncate(s, e); }
    // Must return 1: the storage code takes 0 for a failed sync and rolls the change back.
    int Sync(int*) override { return 1; }
    int Close(int* e) override { return f_->Close(e); }
    int TryLock(uint64_t o, uint64_t l, int* e) override { return f_->TryLock(o, l, e); }
    int Unlock(uint64_t o, uint64_t l, int* e) override { return f_->Unlock(o, l, e); }

   private:
    std::unique_ptr<File> f_;
  };
};

TEST_F(JamDamageTest, RandomDamageGivesFailuresNeverACrash) {
  Build(12);
  const AreaFiles good = Save();
  NoSyncPlatform no_sync(PosixOs());
  ScopedPlatform swap_os(&no_sync);
  // The fixed seed lets the same program repeat a failing round, whose number SCOPED_TRACE shows.
  std::mt19937 rng(20261218);
  // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
  auto pick = [&rng](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    AreaFiles f = good;
    const int damages = 1 + static_cast<int>(pick(4));
    for (int d = 0; d < damages; ++d) {
      // About a third of the picks fall on .jdx, a sixth (2/3 * 1/4) on .jdt and half on .jhr.
      // Damages add up in f, so a later one may meet a file already cut or emptied.
      std::string* file = pick(3) == 0 ? &f.jdx : pick(4) == 0 ? &f.jdt : &f.jhr;
      switch (pick(4)) {
        case 0:  // cut short
          // The + 1 lets the new size be anything from 0 to the old size, so the file may end up
          // empty or unchanged.
          file->resize(pick(file->size() + 1));
          break;
        case 1:  // random bytes
          for (int k = 0, n = 1 + static_cast<int>(pick(8)); k < n && !file->empty(); ++k) {
            (*file)[pick(file->size())] = static_cast<char>(rng());
          }
          break;
        case 2:  // a random 32-bit word (lengths, offsets)
          // Size - 3 is the number of places where four bytes fit: a 4-byte file has just place 0.
          // The place need not be aligned to a field.
          if (file->size() >= 4) EncodeFixed32(&(*file)[pick(file->size() - 3)], rng());
          break;
        default:  // a huge length at a header's subfield or text length
          if (f.jdx.size() >= 8) {
            // This case ignores the file picked above and follows an index record into .jhr. The
            // record may be damaged already, so the place it leads to is checked against the file
            // size before writing.
            uint32_t off = DecodeFixed32(&f.jdx[pick(f.jdx.size() / 8) * 8 + 4]);
            size_t at = off + (pick(2) ? 8 : 64);
            // Values this close to 2^32 wrap in 32-bit sums: a header at 1024 plus its 76 bytes
            // plus 0xFFFFFFF0 gives 1084, which would look like a place inside the file.
            if (at + 4 <= f.jhr.size()) EncodeFixed32(&f.jhr[at], 0xFFFFFFF0u - pick(100));
          }
          break;
      }
    }
    Restore(f);
    auto a = JamOpenArea(Base(), MSGAREA_NORMAL, kType);
    if (!a) {
      EXPECT_NE(MERR_NONE, MsgApiErr());
      continue;
    }
    for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
      // Cleared before each read, so that a code left by an earlier call cannot pass for the one
      // this read has to set.
      SetMsgApiErr(MERR_NONE);
      jamtest::ReadBack r = ReadAll(a.get(), n);
      if (!r.ok) {
        EXPECT_NE(MERR_NONE, MsgApiErr());
      }
      EXPECT_TRUE(jamtest::ViewAgrees(a.get(), n)) << n;
    }
    // Changes either work or fail with a code; what was written reads back.
    // (The numbers may change with it: a header found deleted makes the change count again.)
    if (WriteNew(a.get(), MakeXmsg("From", "To", Subject(99).c_str(), kFrom, kTo),
                 "\x01MSGID: 2:5020/2 99", Text(99))) {
      ASSERT_GE(a->NumMsg(), 1u);
      // A new message goes to the end of the index, so it has the highest number, whatever number
      // that is after the damage.
      ExpectMessage(a.get(), a->NumMsg(), 99);
    }
    if (a->NumMsg() > 0 && a->KillMsg(1) != 0) {
      EXPECT_NE(MERR_NONE, MsgApiErr());
    }
  }
}

TEST_F(JamDamageTest, OneDamagedMessageLeavesTheOthersReadable) {
  Build(6);
  const AreaFiles good = Save();
  // Record i (from 0) starts at byte i * 8, so the offset of the third header is at byte 20 of
  // .jdx and that of the fourth at byte 28.
  const uint32_t third = DecodeFixed32(&good.jdx[2 * 8 + 4]);
  const uint32_t fourth = DecodeFixed32(&good.jdx[3 * 8 + 4]);
  struct Case {
    const char* what;
    std::function<void(AreaFiles*)> damage;
  };
  // Each case damages a fresh copy of the good files. In a header, 8 is the subfield length, 60
  // the text offset and 64 the text length; 76 + 4 is the length of the first subfield, right
  // after the fixed part.
  const Case cases[] = {
      {"index record past the end of .jhr",
       [](AreaFiles* f) { EncodeFixed32(&f->jdx[2 * 8 + 4], 0x7FFFFFF0u); }},
      {"index record into the base header",
       [](AreaFiles* f) { EncodeFixed32(&f->jdx[2 * 8 + 4], 16); }},
      {"subfields past the header",
       [third](AreaFiles* f) { EncodeFixed32(&f->jhr[third + 8], 0x40000000u); }},
      {"one subfield longer than the subfields",
       [third](AreaFiles* f) { EncodeFixed32(&f->jhr[third + 76 + 4], 5000); }},
      {"text past the end of .jdt",
       [third](AreaFiles* f) { EncodeFixed32(&f->jhr[third + 60], 0xFFFFFF00u); }},
      {"huge text length",
       [third](AreaFiles* f) { EncodeFixed32(&f->jhr[third + 64], 0xFFFFFFF0u); }},
      {"no signature", [third](AreaFiles* f) { f->jhr[third] = 'X'; }},
      {"header cut by the end of .jhr",
       [fourth](AreaFiles* f) { f->jhr.resize(fourth - 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AreaFiles f = good;
    c.damage(&f);
    Restore(f);
    auto a = JamOpenArea(Base(), MSGAREA_NORMAL, kType);
    ASSERT_NE(nullptr, a);
    // Damage to a message does not lower the count: the six index records still match ActiveMsgs,
    // so all of them are numbered without their headers being judged.
    ASSERT_EQ(6u, a->NumMsg());
    for (int i : {1, 2, 5, 6}) {
      // The cut lies ten bytes before the fourth header, so it also takes the end of the third
      // message's subfields. Messages 1 and 2 are left to compare.
      if (f.jhr.size() < good.jhr.size() && i > 3) continue;  // cut off with the fourth
      ExpectMessage(a.get(), static_cast<uint32_t>(i), i);
    }
    SetMsgApiErr(MERR_NONE);
    const uint32_t damaged = f.jhr.size() < good.jhr.size() ? 4 : 3;
    EXPECT_FALSE(ReadAll(a.get(), damaged).ok);
    EXPECT_EQ(MERR_BADF, MsgApiErr());
  }
}

// A write that fails at any byte (the disk is full) leaves the area as it was, or with the
// message complete (messages stored together: all of them); every earlier message stays
// readable.
TEST_F(JamDamageTest, WriteFailingAtEveryOffsetLeavesTheAreaValid) {
  Build(2);
  const AreaFiles good = Save();
  enum Op { kAppend, kReplace, kKill, kAppendTogether };
  NoSyncPlatform no_sync(PosixOs());
  ScopedPlatform swap_os(&no_sync);
  for (Op op : {kAppend, kReplace, kKill, kAppendTogether}) {
    bool done = false;
    // The limit grows by one byte per pass until the operation succeeds, so the failure moves
    // through the whole write.
    for (int64_t budget = 0; !done; ++budget) {
      SCOPED_TRACE(std::to_string(op) + " after " + std::to_string(budget) + " bytes");
      // Ends the test if an operation never succeeds, where the loop would otherwise run on.
      ASSERT_LT(budget, 4096);
      // Each pass has to start from the same two messages, as the pass before ended by adding one.
      Restore(good);
      FaultPlatform fault(no_sync);
      {
        ScopedPlatform swap_os2(&fault);
        auto a = JamOpenArea(Base(), MSGAREA_NORMAL, kType);
        ASSERT_NE(nullptr, a);
        // Set after the area is open, so the limit applies to the change and not to opening.
        fault.SetGrowthLimit(budget);
        XMSG x = MakeXmsg("From", "To", Subject(3).c_str(), kFrom, kTo);
        const std::string t = Text(3), c = "\x01MSGID: 2:5020/2 3";
        if (op == kKill) {
          done = a->KillMsg(1) == 0;
        } else if (op == kAppendTogether) {
          std::vector<NewMsg> two(2);
          for (int i = 0; i < 2; ++i) {
            two[i].xmsg = MakeXmsg("From", "To", Subject(3 + i).c_str(), kFrom, kTo);
            two[i].ctrl = "\x01MSGID: 2:5020/2 " + std::to_string(3 + i);
            two[i].text = Text(3 + i);
          }
          // Storing together is all or nothing, so a count below two is a failure and the files
          // must then be as before.
          done = a->StoreNewMsgs(two.data(), two.size(), nullptr) == two.size();
        } else {
          // Number 0 appends a message; number 1 replaces the first.
          auto m = a->OpenMsg(MOPEN_CREATE, op == kAppend ? 0 : 1);
          ASSERT_NE(nullptr, m);
          done = m->WriteMsg(0, &x, t.c_str(), static_cast<uint32_t>(t.size()), 0,
                             static_cast<uint32_t>(c.size()), c.c_str()) == 0;
        }
        swap_os2.Restore();
        if (!done) {
          EXPECT_EQ(MERR_NODS, MsgApiErr());
        }
      }
      auto a = JamOpenArea(Base(), MSGAREA_NORMAL, kType);
      ASSERT_NE(nullptr, a);
      const AreaFiles now = Save();
      if (!done) {
        // Nothing of the failed change is left in the files that matter.
        EXPECT_EQ(good.jdt, now.jdt);
        EXPECT_EQ(good.jdx, now.jdx);
        // For .jhr only the size is compared: the counters in its base header are rewritten in
        // place, and a failure may leave them changed.
        EXPECT_EQ(good.jhr.size(), now.jhr.size());
        ASSERT_EQ(2u, a->NumMsg());
        ExpectMessage(a.get(), 1, 1);
        ExpectMessage(a.get(), 2, 2);
      } else if (op == kAppend) {
        ASSERT_EQ(3u, a->NumMsg());
        ExpectMessage(a.get(), 3, 3);
      } else if (op == kAppendTogether) {
        ASSERT_EQ(4u, a->NumMsg());
        ExpectMessage(a.get(), 3, 3);
        ExpectMessage(a.get(), 4, 4);
      } else if (op == kReplace) {
        ASSERT_EQ(2u, a->NumMsg());
        // The replacement keeps number 1, since its index record is pointed at a new header at the
        // end of .jhr.
        ExpectMessage(a.get(), 1, 3);
        ExpectMessage(a.get(), 2, 2);
      } else {
        ASSERT_EQ(1u, a->NumMsg());
        ExpectMessage(a.get(), 1, 2);
      }
      // The next change puts ActiveMsgs right whatever the failure left there.
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("From", "To", Subject(4).c_str(), kFrom, kTo),
                           "\x01MSGID: 2:5020/2 4", Text(4)));
      // Has to come after the write above, which corrects the count. After a kill the index then
      // holds three records, one of them deleted, and ActiveMsgs must be 2.
      ExpectValid();
    }
  }
}

}  // namespace
