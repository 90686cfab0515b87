#ifndef SULVEX_CONFIG_STATEMENTS_H_
#define SULVEX_CONFIG_STATEMENTS_H_

// The statement handlers of the configuration language, by group. The fixed table that gives
// each keyword its handler is kConfigStatements (statement_table.cc); see StmtHandler in
// config/parser.h for what a handler does and returns.

class Parser;

// statements_global.cc: settings of the whole run.
int StAddToNullPkt(Parser& p);
int StCreateMissingBase(Parser& p);
int StForceIntl(Parser& p);
int StNoLogIgnore(Parser& p);
int StSetViaAlways(Parser& p);
int StSkipHiddenFiles(Parser& p);
int StSoftCheckInNodelists(Parser& p);
int StUseAso(Parser& p);
int StUseNewVia(Parser& p);
int StUseOwnZone(Parser& p);
int StLogFile(Parser& p);
int StTimeStampFile(Parser& p);
int StTrafficLog(Parser& p);
int StTrafficLogTemplate(Parser& p);
int StOutbound(Parser& p);
int StAPktDir(Parser& p);
int StNodelistPath(Parser& p);
int StIndexFile(Parser& p);
int StFileInbound(Parser& p);
int StLogLevel(Parser& p);
int StMaxAge(Parser& p);
int StMaxAttachSize(Parser& p);
int StMaxNodelistAge(Parser& p);
int StUtc(Parser& p);
int StSysopName(Parser& p);
int StOrigin(Parser& p);
int StTearline(Parser& p);
int StLoopStr(Parser& p);
int StAddress(Parser& p);
int StAka(Parser& p);
int StPassword(Parser& p);
int StKillRoutedMessage(Parser& p);
int StCheckPoints(Parser& p);
int StSemaphore(Parser& p);
int StNodelist(Parser& p);

// statements_scandir.cc: ScanDir: lines.
int ScanDirStatement(Parser& p);

// statements_mask.cc: Mask:, KludgeMask:, BodyMask: lines and their "*" and "+" forms.
int StMask(Parser& p);
int StStarMask(Parser& p);
int StPlusMask(Parser& p);
int StKludgeMask(Parser& p);
int StStarKludgeMask(Parser& p);
int StPlusKludgeMask(Parser& p);
int StBodyMask(Parser& p);
int StStarBodyMask(Parser& p);
int StPlusBodyMask(Parser& p);

// statements_action.cc: Action: lines.
int ActionStatement(Parser& p);

// statements_bases.cc: TempMail:, BadMessages:.
int TempMailStatement(Parser& p);
int BadMessagesStatement(Parser& p);

#endif  // SULVEX_CONFIG_STATEMENTS_H_
