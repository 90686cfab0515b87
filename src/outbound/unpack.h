#ifndef SULVEX_OUTBOUND_UNPACK_H_
#define SULVEX_OUTBOUND_UNPACK_H_

// Outbound unpacking: the netmail that earlier runs (or other programs) left in the outbound's
// packets is taken back into a message base, so that the rules can look at it again. Every
// bundle is handled under its busy flag; a packet is deleted only after all its messages were
// written to the target base.

#include <string>
#include <vector>

class MSGBASE;
class cMSG;

// The full paths of the files a message has attached, as routing resolved them into flow-file
// lines (the caller's attached-file policy).
using AttachPathsFn = std::vector<std::string> (*)(const cMSG& msg);

// Unpacks the outbound directory, its zone directories and their point directories into
// target (open for writing); with an APKT directory, the APKT packets the flow files list too.
// Always 1.
int DoRepack(MSGBASE* target, AttachPathsFn attached);

// The steps, for tests. Each returns 1.
int DoRepackDir(const std::string& path);  // path ends with '/'
int DoRepackBundle(const std::string& name);
int UnpackPacket(const std::string& name);
int UnpackAPkt(const std::string& name);
// 1 when path names a ".pkt" file in the APKT directory.
int FileInAPKT(const std::string& path);

#endif  // SULVEX_OUTBOUND_UNPACK_H_
