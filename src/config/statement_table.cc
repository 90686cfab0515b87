// The statements of the configuration language: one fixed table, keyword to handler.

#include <iterator>

#include "config/parser.h"
#include "config/statements.h"

namespace {

// A new statement needs its handler declared in config/statements.h and one line here. The array
// takes its size from the list, so the check below and the finished table cover the new line
// without a count to update. The group headings have no effect on the check.
constexpr StatementEntry kEntries[] = {
    // Switches.
    {Kw::kAddToNullPkt, StAddToNullPkt},
    {Kw::kCreateMissingBase, StCreateMissingBase},
    {Kw::kForceINTL, StForceIntl},
    {Kw::kNoLogIgnore, StNoLogIgnore},
    {Kw::kSetViaAlways, StSetViaAlways},
    {Kw::kSkipHiddenFiles, StSkipHiddenFiles},
    {Kw::kSoftCheckInNodelists, StSoftCheckInNodelists},
    {Kw::kUseASO, StUseAso},
    {Kw::kUseNewVia, StUseNewVia},
    {Kw::kUseOwnZone, StUseOwnZone},
    // Files and directories.
    {Kw::kLogFile, StLogFile},
    {Kw::kTimeStampFile, StTimeStampFile},
    {Kw::kTrafficLog, StTrafficLog},
    {Kw::kTrafficLogTemplate, StTrafficLogTemplate},
    {Kw::kOutbound, StOutbound},
    {Kw::kAPktDir, StAPktDir},
    {Kw::kNodelistPath, StNodelistPath},
    {Kw::kIndexFile, StIndexFile},
    {Kw::kFileInbound, StFileInbound},
    // Numbers.
    {Kw::kLogLevel, StLogLevel},
    {Kw::kMaxAge, StMaxAge},
    {Kw::kMaxAttachSize, StMaxAttachSize},
    {Kw::kMaxNodelistAge, StMaxNodelistAge},
    {Kw::kUTC, StUtc},
    // Texts.
    {Kw::kSysopName, StSysopName},
    {Kw::kOrigin, StOrigin},
    {Kw::kTearline, StTearline},
    {Kw::kLoopStr, StLoopStr},
    // Addresses and passwords.
    {Kw::kAddress, StAddress},
    {Kw::kAka, StAka},
    {Kw::kPassword, StPassword},
    // Modes.
    {Kw::kKillRoutedMessage, StKillRoutedMessage},
    {Kw::kCheckPoints, StCheckPoints},
    {Kw::kSemaphore, StSemaphore},
    {Kw::kNodelist, StNodelist},
    // Rules.
    {Kw::kScanDir, ScanDirStatement},
    {Kw::kMask, StMask},
    {Kw::kStarMask, StStarMask},
    {Kw::kPlusMask, StPlusMask},
    {Kw::kKludgeMask, StKludgeMask},
    {Kw::kStarKludgeMask, StStarKludgeMask},
    {Kw::kPlusKludgeMask, StPlusKludgeMask},
    {Kw::kBodyMask, StBodyMask},
    {Kw::kStarBodyMask, StStarBodyMask},
    {Kw::kPlusBodyMask, StPlusBodyMask},
    {Kw::kAction, ActionStatement},
    // Bases.
    {Kw::kTempMail, TempMailStatement},
    {Kw::kBadMessages, BadMessagesStatement},
};

// Each keyword has one entry, and Include: none (the reader reads it itself).
constexpr bool EveryKeywordOnce() {
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    // Include: is refused because a handler for it would compete with the reader's own treatment.
    // kNone is refused as well, since it would tie a handler to no keyword.
    if (kEntries[i].kw == Kw::kInclude || kEntries[i].kw == Kw::kNone) return false;
    // Starting at i + 1 compares each pair once and keeps an entry from being matched with itself.
    // Only entries present in the table are compared.
    for (size_t j = i + 1; j < std::size(kEntries); ++j) {
      if (kEntries[i].kw == kEntries[j].kw) return false;
    }
  }
  return true;
}
// Evaluated while compiling, so a second line for Kw::kMask, for example, stops the build instead
// of leaving two handlers for one keyword.
static_assert(EveryKeywordOnce(), "a keyword has two handlers, or Include: has one");

}  // namespace

// A constexpr variable at namespace scope has internal linkage by default; extern makes this one
// visible to the other source files that use the table.
extern constexpr StatementTable kConfigStatements = MakeStatementTable(kEntries);
