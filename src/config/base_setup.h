#ifndef SULVEX_CONFIG_BASE_SETUP_H_
#define SULVEX_CONFIG_BASE_SETUP_H_

// Setting up the message bases that configuration statements name. Each helper creates the
// base for the whole name, binds and checks it, and returns it; on failure it has reported the
// configuration error through p (or failed it when the base reported already) and returns
// null: the statement handler then returns kStmtFailed.

#include <memory>
#include <string>

#include "base/msg_base.h"

class Parser;

// A base to be scanned (ScanDir:). Error: "Unable to open message base.".
std::unique_ptr<MSGBASE> SetUpScannedBase(Parser& p, const std::string& name);
// The destination of Move, Copy and NewMsg. Error: "Invalid message base name.". The base has
// been rewound once, so a *.MSG base knows its highest number.
std::unique_ptr<MSGBASE> SetUpDestinationBase(Parser& p, const std::string& name);
// The base for bad messages: a *.MSG directory only ("You can use only MSG base as base for
// bad mail."); "Invalid message base name." when it cannot be bound. Rewound once.
std::unique_ptr<MSGBASE> SetUpBadMailBase(Parser& p, const std::string& name);
// The TempMail base the outbound is unpacked into. Error: "Unable to open TempMail base.".
std::unique_ptr<MSGBASE> SetUpTempMailBase(Parser& p, const std::string& name);

#endif  // SULVEX_CONFIG_BASE_SETUP_H_
