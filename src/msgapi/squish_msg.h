#ifndef SULVEX_MSGAPI_SQUISH_MSG_H_
#define SULVEX_MSGAPI_SQUISH_MSG_H_

// An open message of a Squish area (internal to the Squish storage).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "msgapi/kept_room.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_format.h"

class SquishArea;

class SquishMsg final : public MsgHandle {
 public:
  // n: the message (1..NumMsg), or 0 for a new one (mode MOPEN_CREATE).
  SquishMsg(SquishArea* area, int mode, uint32_t n);
  ~SquishMsg() override;
  SquishMsg(const SquishMsg&) = delete;
  SquishMsg& operator=(const SquishMsg&) = delete;

  // The room of the last handle closed serves the next (KeptRoom).
  static void* operator new(size_t size) { return KeptRoom<SquishMsg>::Take(size); }
  static void operator delete(void* p, size_t size) { KeptRoom<SquishMsg>::Give(p, size); }

  // Reads and checks the frame header and the stored header. 1, or 0 with MsgApiErr set.
  int Load();

  int CloseMsg() override;
  uint32_t ReadMsg(XMSG* xmsg, uint32_t offset, uint32_t textlen, char* text, uint32_t ctrllen,
                   char* ctrl) override;
  int WriteMsg(int append, const XMSG* xmsg, const char* text, uint32_t textlen, uint32_t totlen,
               uint32_t ctrllen, const char* ctrl) override;
  uint32_t GetTextLen() override;
  uint32_t GetCtrlLen() override;
  int ViewMsg(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
              uint32_t* textlen) override;
  // The view's test alone, the header not copied.
  int CanView() override;

 private:
  // The stored header, decoded when first asked for (a scan may never look at it).
  const XMSG& Xmsg();
  uint32_t TextLen() const { return frame_.msg_length - sq::kXmsgSize - frame_.clen; }
  // Rewrites the stored header and ctrl/text of the loaded frame in place (MOPEN_WRITE/RW).
  int RewriteInPlace(int append, const XMSG* xmsg, const char* text, uint32_t textlen,
                     uint32_t totlen, uint32_t ctrllen, const char* ctrl);

  SquishArea* area_;  // null once closed
  int mode_;
  uint32_t n_;
  uint32_t uid_ = 0;      // the message's id (0: new and not written yet)
  uint32_t ofs_ = 0;      // its frame (valid when loaded or written)
  sq::FrameHeader frame_;
  // The decoded header; made only when first asked for (a handle opened for a message that
  // nobody looks at never builds one).
  std::optional<XMSG> xmsg_;
  char raw_xmsg_[sq::kXmsgSize];  // the stored header as read, while not decoded
  bool raw_pending_ = false;      // xmsg_ waits for raw_xmsg_ to be decoded
  uint32_t raw_uid_ = 0;          // the index's id of the loaded message
  bool loaded_ = false;
  bool written_ = false;
  uint32_t text_pos_ = 0;  // text bytes written so far
};

#endif  // SULVEX_MSGAPI_SQUISH_MSG_H_
