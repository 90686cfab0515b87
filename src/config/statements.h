#ifndef SULVEX_CONFIG_STATEMENTS_H_
#define SULVEX_CONFIG_STATEMENTS_H_

// The statement groups. Each registers its handlers with RegisterStatement; the reader calls
// RegisterAllStatements once before the first file is read.

void RegisterGlobalStatements();   // statements_global.cc: settings of the whole run
void RegisterScanDirStatements();  // statements_scandir.cc: ScanDir: lines
void RegisterMaskStatements();     // statements_mask.cc: Mask:, KludgeMask:, BodyMask: lines
void RegisterActionStatements();   // statements_action.cc: Action: lines
void RegisterBaseStatements();     // statements_bases.cc: TempMail:, BadMessages:
void RegisterAllStatements();      // statement_table.cc

#endif  // SULVEX_CONFIG_STATEMENTS_H_
