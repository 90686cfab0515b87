#ifndef SULVEX_RULES_BAD_MESSAGES_H_
#define SULVEX_RULES_BAD_MESSAGES_H_

// What happens to a message that its base cannot read, as BadMessages: chose (g_cfg).

class MSGBASE;

// Carries out the bad-message mode on the current message of base (Skip, Exit, Move into
// g_bases.bad_mail, Delete), each with its level-100 line. Returns 1: the scan goes on with
// Next. Exit ends the process with status -1 through Os().Exit, so the shutdown routine runs.
int HandleBadMessage(MSGBASE* base);

#endif  // SULVEX_RULES_BAD_MESSAGES_H_
