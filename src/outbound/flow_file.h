#ifndef SULVEX_OUTBOUND_FLOW_FILE_H_
#define SULVEX_OUTBOUND_FLOW_FILE_H_

// The flow list: the lines of one flow file (".?lo"), the files the mailer is to send. A line
// is a path, optionally marked: "^" delete after sending, "#" truncate after sending, "~" dead
// (already sent, or deleted here): dead lines are left out when the list is written back.
// The process holds at most one list at a time; Read replaces it, Write drops it.

#include <string>
#include <vector>

#include "msg/ftn_addr.h"

class LoList {
 public:
  // Loads the flow file belonging to name (FlowNameFor: a packet name gives the flow file of
  // its flavour), found in either letter case. A missing file gives an empty list. Lines end
  // at LF; a CR before the LF is not part of the line; empty lines are dropped. 1, or 0 when
  // the file cannot be opened or read (no list is held then).
  static int Read(const std::string& name);
  // Writes the list back to the flow file of name and drops it. Without lines nothing is
  // touched; when every line is dead the file is deleted. The new content is written under a
  // temporary name beside it and renamed into place, so a failure leaves the old file. 1, or
  // 0 on failure (the list is dropped too).
  static int Write(const std::string& name);
  // Read and Write for the flow file of a destination and flavour.
  static int ReadFor(const FtnAddr& addr, int flavour);
  static int WriteFor(const FtnAddr& addr, int flavour);
  // Appends line unless an equal one (mark included, letter case too: paths name files of a
  // system that tells a.zip from A.ZIP) is held.
  static int Add(const std::string& line);
  // Marks every line for path (after a "^" or "#" mark; in the same letter case) dead.
  static int Delete(const std::string& path);
  // Forgets the list without writing.
  static void Drop();

  static bool Held();
  // The system error number of the last failed Read or Write (0 when none is known).
  static int LastErrNo();
  static const std::vector<std::string>& Lines();
  // The flow file a name stands for, as it exists in either letter case, else the lower-case
  // name to create.
  static std::string FileFor(const std::string& name);
};

#endif  // SULVEX_OUTBOUND_FLOW_FILE_H_
