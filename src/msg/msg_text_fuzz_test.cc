// Arbitrary bytes through the text parser and writer: no crash, no read outside the text (the
// sanitizer build checks), and a well-formed result.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/msg_test_fixture.h"
#include "msg/own_addr.h"

namespace {

// Pieces that steer random texts into the interesting paths of the parser.
const char* const kPieces[] = {
    "\001", "\r", "\r", "\r", "\n", " ", "  ", "\t", "AREA:", "\001MSGID: ", "\001INTL ",
    "\001FMPT ", "\001TOPT ", "\001FLAGS ", "\001Via ", "\001VIA ", "SEEN-BY: ", " * Origin: ",
    "* Origin:", "--- ", "---", "---\r", "(", ")", "2:345/6", "1:2/3.4", "99999999999", "65536",
    "!", "*", "@", ".", ":", "/", "#", "%", "$", "&", "DIR ", "K/S", " Sulvex ", "3.01/OS2",
    "\0",
};

std::string RandomText(std::mt19937* rng) {
  std::uniform_int_distribution<int> count(0, 120);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<size_t> piece(0, sizeof(kPieces) / sizeof(kPieces[0]) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (int i = count(*rng); i > 0; --i) {
    if (kind(*rng) == 0) {
      text.push_back(static_cast<char>(byte(*rng)));
    } else {
      const char* p = kPieces[piece(*rng)];
      if (*p == '\0') {
        text.push_back('\0');
      } else {
        text += p;
      }
    }
  }
  return text;
}

using MsgTextFuzzTest = MsgTest;

TEST_F(MsgTextFuzzTest, ArbitraryBytesParseAndWriteWellFormedTexts) {
  LogCapture log;
  log.FixClock(kMarch5th2000);
  FtnAddr aka, mask;
  aka.Parse("1:1/1");
  mask.Parse("1:*/*");
  AddAka(aka, mask);
  std::mt19937 rng(20240601u);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = RandomText(&rng);
    SCOPED_TRACE(iteration);
    g_cfg.use_own_zone = (iteration & 1) != 0;
    g_cfg.force_intl = (iteration & 2) != 0;
    g_cfg.use_new_via = (iteration & 4) != 0;
    g_cfg.log_level = (iteration % 16 == 0) ? 5 : -1;
    log.ClearScreen();
    // The parser gets exactly the bytes of the text, in a buffer of that size, so that the
    // sanitizer sees any read past its end.
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    msg_.Reset();
    msg_.ParseText(exact.get(), text.size());
    // The addresses a text gives are numbers: no part is taken with a "*" or "!" mark (a scan
    // counts on it before it parses a message).
    for (const FtnAddr* a : {&msg_.fromAddr, &msg_.toAddr}) {
      ASSERT_EQ(0u, (a->zone | a->net | a->node | a->point) & (kAddrWildcard | kAddrNegation))
          << a->ToString();
    }
    if (iteration % 3 == 0) msg_.AddVia();
    std::string out;
    msg_.WriteTextTo(&out);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ('\0', out.back());
    ASSERT_EQ(out.size() - 1, std::strlen(out.c_str())) << "NUL inside the written text";
    std::string upper = out;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    ASSERT_NE(std::string::npos, upper.find("\001MSGID:")) << "every written text has a MSGID";
    // The output is a text like any other.
    msg_.Reset();
    msg_.ParseText(out.data(), out.size());
    std::string again;
    msg_.WriteTextTo(&again);
    ASSERT_EQ('\0', again.back());
  }
}

// Where the trailing lines of t begin, walked back line by line: the earliest of the lines at
// the end that each begin like a trailing line (the first line never counts), else the end.
size_t TailOf(const std::string& t) {
  auto looks_trailing = [&t](size_t at) {
    const std::string rest = t.substr(at);
    for (const char* start : {"\001", "SEEN-BY:", " * Origin:", "--- ", "---\r"}) {
      if (rest.compare(0, std::strlen(start), start) == 0) return true;
    }
    return false;
  };
  size_t tail = t.size();
  size_t p = t.size() - 1;
  for (;;) {
    while (p > 0 && t[p] == '\r') --p;
    if (p == 0) break;
    const size_t cr = t.rfind('\r', p);
    if (cr == std::string::npos || cr == 0) break;
    p = cr;
    if (!looks_trailing(p + 1)) break;
    tail = p + 1;
  }
  return tail;
}

// The trailing lines a text is split into are those that ParseTailLine gives, line after
// line, from where they begin; the body is all before. Random bodies and tails of up to 30
// lines (more than the parser keeps the places of), a line now and then that breaks the run.
TEST_F(MsgTextFuzzTest, TrailingLinesAreThoseOfAForwardSplit) {
  const char* const kTailStarts[] = {"\001Via ", "SEEN-BY: ", " * Origin: ", "--- ", "---",
                                     "\001PATH: ", "SEEN-BY:", "\001"};
  const char* const kOtherStarts[] = {"PATH: ", "\n", "", " ", "x"};
  std::mt19937 rng(20270104u);
  auto line = [&rng](const char* start, bool keep_crs) {
    std::string piece = RandomText(&rng).substr(0, rng() % 40);
    for (char& c : piece) {
      if (c == '\0' || (c == '\r' && !keep_crs)) c = '.';
    }
    std::string l = start + piece;
    for (int crs = 1 + static_cast<int>(rng() % 2); crs > 0; --crs) l += '\r';
    if (rng() % 8 == 0) l += ' ';
    return l;
  };
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = "x";  // no control lines: the body begins at the start
    auto other_start = [&rng, &kOtherStarts]() {
      return kOtherStarts[rng() % (sizeof kOtherStarts / sizeof kOtherStarts[0])];
    };
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) text += line(other_start(), true);
    for (int i = static_cast<int>(rng() % 31); i > 0; --i) {
      text += rng() % 12 == 0
                  ? line(other_start(), false)
                  : line(kTailStarts[rng() % (sizeof kTailStarts / sizeof kTailStarts[0])], false);
    }
    SCOPED_TRACE(iteration);
    msg_.Reset();
    msg_.ParseText(text.data(), text.size());
    const size_t tail = TailOf(text);
    cMSG forward;
    const char* cursor = text.data() + tail;
    const char* const end = text.data() + text.size();
    while (cursor < end) forward.ParseTailLine(&cursor, end);
    ASSERT_EQ(forward.vias.Count(), msg_.vias.Count());
    for (size_t i = 0; i < forward.vias.Count(); ++i) {
      EXPECT_EQ(forward.vias[i].name, msg_.vias[i].name) << i;
      EXPECT_EQ(forward.vias[i].value, msg_.vias[i].value) << i;
      EXPECT_EQ(forward.vias[i].has_name, msg_.vias[i].has_name) << i;
      EXPECT_EQ(forward.vias[i].has_value, msg_.vias[i].has_value) << i;
    }
    EXPECT_EQ(text.substr(0, tail), msg_.body);
    EXPECT_EQ(forward.fromAddr.ToString(), msg_.fromAddr.ToString());
  }
}

// Every field the text parser fills, as text, for comparing two records.
std::string Fields(const cMSG& m) {
  std::string out = "body=" + std::string(m.body.view()) + "|from=" + m.fromAddr.ToString() +
                    "|to=" + m.toAddr.ToString() + "|area=" + m.areaName +
                    "|flags=" + std::to_string(m.flags);
  for (const Kludges* list : {&m.kludges, &m.vias}) {
    out += "|list";
    for (const Kludge& k : *list) {
      out += "|" + std::to_string(k.has_name) + k.name + "/" + std::to_string(k.has_value) +
             k.value;
    }
  }
  return out;
}

// A text and a trailer parsed apart give what their join gives, whenever ParseTextApart takes
// them; when it does not, the record is as it was. Random texts and trailers, most of them
// made of trailing lines (up to more than the parser keeps the places of).
TEST_F(MsgTextFuzzTest, TextAndTrailerApartParseAsTheirJoin) {
  LogCapture log;
  FtnAddr aka, mask;
  aka.Parse("2:5020/1");
  mask.Parse("2:*/*");
  AddAka(aka, mask);
  const char* const kTrailerLines[] = {
      "\001Via 2:5020/1 @20261218.210530 Sulvex", "SEEN-BY: 5020/1 2", "\001PATH: 5020/1",
      "\001Recd 1:2/3", " * Origin: O (1:2/3)", "--- x", "---", "\001", "SEEN-BY:"};
  const char* const kOther[] = {"\n", "", " ", "x", "PATH: 1", "\n\001Via", "\0"};
  std::mt19937 rng(20270104u);
  auto pick = [&rng](const char* const* table, size_t n) { return std::string(table[rng() % n]); };
  size_t taken = 0;
  for (int iteration = 0; iteration < 6000; ++iteration) {
    SCOPED_TRACE(iteration);
    g_cfg.use_own_zone = (iteration & 1) != 0;
    std::string text = rng() % 8 == 0 ? RandomText(&rng) : "Body line " + std::to_string(iteration);
    if (rng() % 4 != 0) text += '\r';
    for (int i = static_cast<int>(rng() % 12); i > 0; --i) {
      text += rng() % 10 == 0 ? pick(kOther, 7) : pick(kTrailerLines, 9);
      for (int crs = static_cast<int>(rng() % 3); crs > 0; --crs) text += '\r';
    }
    if (rng() % 6 != 0 && !text.empty() && text.back() != '\r') text += '\r';
    std::string trailer;
    for (int i = static_cast<int>(rng() % 14); i > 0; --i) {
      if (rng() % 9 == 0) trailer += '\r';
      trailer += rng() % 14 == 0 ? pick(kOther, 7) : pick(kTrailerLines, 9);
      if (rng() % 10 == 0) trailer += ' ';
      if (rng() % 12 != 0) trailer += '\r';
    }
    if (rng() % 20 == 0) trailer.push_back('\0');
    const std::string joined = text + trailer;
    cMSG whole;
    whole.ParseText(joined.data(), joined.size());
    // Exact-size buffers, so that the sanitizer sees a read past either part.
    std::unique_ptr<char[]> t(new char[text.size() + 1]), tr(new char[trailer.size() + 1]);
    std::memcpy(t.get(), text.data(), text.size());
    std::memcpy(tr.get(), trailer.data(), trailer.size());
    msg_.Reset();
    const std::string untouched = Fields(msg_);
    if (msg_.ParseTextApart(t.get(), text.size(), tr.get(), trailer.size())) {
      ++taken;
      ASSERT_EQ(Fields(whole), Fields(msg_)) << "text '" << text << "' trailer '" << trailer << "'";
    } else {
      ASSERT_EQ(untouched, Fields(msg_));
    }
  }
  EXPECT_GT(taken, 2000u) << taken;  // most cases take the path apart
}

TEST_F(MsgTextFuzzTest, EveryPrefixOfATextParses) {
  const std::string text =
      "AREA:NET\r\001INTL 2:1/1 2:2/2\r\001FMPT 3\r\001MSGID: 2:2/2.3 1\rHello\r\r"
      "SEEN-BY: 1/1\r--- x\r * Origin: O (2:2/2.3)\r\001Via 2:345/6 Sulvex 3.01/OS2 x\r";
  for (size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<char[]> exact(new char[n + 1]);
    std::memcpy(exact.get(), text.data(), n);
    msg_.Reset();
    msg_.ParseText(exact.get(), n);
    std::string out;
    msg_.WriteTextTo(&out);
    ASSERT_EQ('\0', out.back());
  }
}

}  // namespace
