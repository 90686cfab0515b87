#include "config/parser.h"
#include "config/statements.h"

void RegisterBaseStatements() {}
