#ifndef SULVEX_CONFIG_KEYWORDS_H_
#define SULVEX_CONFIG_KEYWORDS_H_

// The 86 keywords of the configuration language, recognised ignoring the case of ASCII letters
// and only as whole words (followed by a blank, a tab or the end of the line).

enum class Kw : int {
  kNone = 0,
  kAction, kMask, kStarMask, kPlusMask, kRoute, kHold, kDirect, kCrash, kNormal, kAddNote,
  kCopy, kRewrite, kIgnore, kDisplay, kDelFile, kNewMsg, kWriteFile, kAppendToFile, kCall, kPoll,
  kDeleteAttach, kChangePath, kMoveAttach, kCopyAttach, kSplit, kRecode, kLogFile,
  kTimeStampFile, kLogLevel, kNodelist, kIndexFile, kNodelistPath, kAddress, kSysopName,
  kUseOwnZone, kForceINTL, kLoopStr, kScanDir, kBodyMask, kStarBodyMask, kPlusBodyMask,
  kKludgeMask, kStarKludgeMask, kPlusKludgeMask, kMaxAge, kBadMessages, kNoLogIgnore, kAka,
  kSkipHiddenFiles, kFileInbound, kOutbound, kAddToNullPkt, kTempMail, kTrafficLog, kPassword,
  kUTC, kOrigin, kTearline, kInclude, kAPktDir, kCreateMissingBase, kMaxAttachSize,
  kKillRoutedMessage, kMaxNodelistAge, kUseNewVia, kSetViaAlways, kSoftCheckInNodelists,
  kCheckPoints, kTrafficLogTemplate, kSkip, kDelete, kExit, kMove, kBeforeRoute, kAfterRoute,
  kRenumber, kUnpack, kDaily, kWeekly, kFlag, kNever, kHard, kSoft, kAlways, kSemaphore, kUseASO,
  kCount  // not a keyword: the number of entries
};

// The keyword's text as written in the configuration ("LogFile:", "*Mask:", "@BeforeRoute").
const char* KeywordText(Kw kw);

// The keyword that the word [word, word + len) is, ignoring ASCII case; kNone when none.
Kw FindKeyword(const char* word, unsigned len);

#endif  // SULVEX_CONFIG_KEYWORDS_H_
