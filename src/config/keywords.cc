/*
 * Translates between Kw values and their configuration spellings through one array of texts, where
 * value n has index n - 1 because kNone takes 0. KeywordText indexes the array directly, while
 * FindKeyword searches it from the start; the caller decides where a word ends.
 */
#include "config/keywords.h"

#include <cstring>

namespace {

// In the order of Kw, starting after kNone.
const char* const kKeywordTexts[] = {
    "Action:", "Mask:", "*Mask:", "+Mask:", "Route", "Hold", "Direct", "Crash", "Normal",
    "AddNote", "Copy", "Rewrite", "Ignore", "Display", "DelFile", "NewMsg", "WriteFile",
    "AppendToFile", "Call", "Poll", "DeleteAttach", "ChangePath", "MoveAttach", "CopyAttach",
    "Split", "Recode", "LogFile:", "TimeStampFile:", "LogLevel:", "Nodelist:", "IndexFile:",
    "NodelistPath:", "Address:", "SysopName:", "UseOwnZone", "ForceINTL", "LoopStr:",
    "ScanDir:", "BodyMask:", "*BodyMask:", "+BodyMask:", "KludgeMask:", "*KludgeMask:",
    "+KludgeMask:", "MaxAge:", "BadMessages:", "NoLogIgnore", "Aka:", "SkipHiddenFiles",
    "FileInbound:", "Outbound:", "AddToNullPkt", "TempMail:", "TrafficLog:", "Password:", "UTC:",
    "Origin:", "Tearline:", "Include:", "APktDir:", "CreateMissingBase", "MaxAttachSize:",
    "KillRoutedMessage:", "MaxNodelistAge:", "UseNewVia", "SetViaAlways",
    "SoftCheckInNodelists", "CheckPoints:", "TrafficLogTemplate:", "Skip", "Delete", "Exit",
    "Move", "@BeforeRoute", "@AfterRoute", "Renumber", "Unpack", "Daily", "Weekly", "Flag",
    "Never", "Hard", "Soft", "Always", "Semaphore:", "UseASO",
};

// kCount also counts kNone, hence the subtraction: with 86 keywords kCount is 87.
constexpr int kKeywordCount = static_cast<int>(Kw::kCount) - 1;
// Catches a missing or surplus text but not two texts in the wrong order, which would silently
// swap their keywords.
static_assert(sizeof(kKeywordTexts) / sizeof(kKeywordTexts[0]) == kKeywordCount,
              "one text per keyword");

unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

// kNone, kCount and values outside the enumeration give an empty text.
const char* KeywordText(Kw kw) {
  int i = static_cast<int>(kw);
  if (i < 1 || i > kKeywordCount) return "";
  return kKeywordTexts[i - 1];
}

Kw FindKeyword(const char* word, unsigned len) {
  for (int i = 0; i < kKeywordCount; ++i) {
    const char* text = kKeywordTexts[i];
    // Comparing lengths first means that word needs no terminator and that a mere prefix does not
    // match: "Mask" is not "Mask:".
    if (std::strlen(text) != len) continue;
    unsigned j = 0;
    while (j < len && LowerAscii(static_cast<unsigned char>(word[j])) ==
                          LowerAscii(static_cast<unsigned char>(text[j]))) {
      ++j;
    }
    if (j == len) return static_cast<Kw>(i + 1);
  }
  return Kw::kNone;
}
