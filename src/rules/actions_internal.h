#ifndef SULVEX_RULES_ACTIONS_INTERNAL_H_
#define SULVEX_RULES_ACTIONS_INTERNAL_H_

// The carrying out of each action kind, shared by the dispatcher (action.cc) and the files
// that implement the kinds. Each returns 1 to go on, or 0 after its level-100 line.

#include <string>

class Action;
class cMSG;
class MSGBASE;

// actions_base.cc: kinds that write to message bases.
int ExecuteMoveOrCopy(Action& a, MSGBASE* base, cMSG* msg, bool move);
int ExecuteDelete(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteRewrite(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteNewMsg(Action& a, MSGBASE* base, cMSG* msg);

// actions_file.cc: kinds that work on files and programs.
int ExecuteFlag(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteWriteFile(Action& a, MSGBASE* base, cMSG* msg, bool append);
int ExecuteCall(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteDelFile(Action& a, MSGBASE* base, cMSG* msg);

// actions_edit.cc: kinds that change the message text or only report.
int ExecuteIgnore(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteDisplay(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteSplit(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteAddNote(Action& a, MSGBASE* base, cMSG* msg);
int ExecuteRecode(Action& a, MSGBASE* base, cMSG* msg);

// actions_attach.cc: DeleteAttach, CopyAttach, MoveAttach, ChangePath (by a.kind).
int ExecuteAttach(Action& a, MSGBASE* base, cMSG* msg);

// actions_route.cc: Route and Poll.
int ExecuteRoute(Action& a, MSGBASE* base, cMSG* msg);
int ExecutePoll(Action& a, MSGBASE* base, cMSG* msg);

// With SetViaAlways on, adds our Via line to msg; otherwise nothing.
void ApplySetViaAlways(cMSG* msg);

#endif  // SULVEX_RULES_ACTIONS_INTERNAL_H_
