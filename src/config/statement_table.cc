#include "config/statements.h"

void RegisterAllStatements() {
  RegisterGlobalStatements();
  RegisterScanDirStatements();
  RegisterMaskStatements();
  RegisterActionStatements();
  RegisterBaseStatements();
}
