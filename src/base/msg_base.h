#ifndef SULVEX_BASE_MSG_BASE_H_
#define SULVEX_BASE_MSG_BASE_H_

// One interface over every store of messages: *.MSG directories (MSGASMSG), Squish and JAM
// areas (SQUISH) and directories of packets (PKTBASE). The operations keep this order.

#include <cstdint>
#include <memory>
#include <string>

class cMSG;

// Purposes of Set.
inline constexpr int kBaseScan = 1;
inline constexpr int kBaseWrite = 2;

// A raw image of a stored message: the whole stored form (ReadRaw/WriteRaw).
struct RawMsg {
  std::string bytes;
};

class MSGBASE {
 public:
  virtual ~MSGBASE() = default;  // implementations call Reset in their destructor

  // Makes the first message current. 0 for an empty or unusable base.
  virtual int Rewind() = 0;
  // Binds the object to the whole base name (prefix included), after Reset.
  virtual int Set(const std::string& name, int purpose) = 0;
  // Makes the next message current; 0 at the end. After DeleteMsg: the one that followed.
  virtual int Next() = 0;
  // Fills msg (reset on the way) from the current message. 0 on failure, with errno-like
  // *err_no EACCES when another process holds the message (err_no may be null). A base may
  // show the body in bytes it keeps (MsgBody::Show) until its next Next, Rewind, Close or
  // Reset: a caller that keeps msg longer copies the body first (msg->body.Own()).
  virtual int ReadMsg(cMSG* msg, int* err_no) = 0;
  // ReadMsg in two steps, for a caller that may never look at the message: the message is
  // found and checked (every failure of ReadMsg is found here), and the base may leave the
  // filling of msg pending (cMSG::Settle), which then gives what ReadMsg would have and cannot
  // fail. What is pending lives as a shown body does: the caller settles msg before the
  // base's next call, or never.
  virtual int ReadMsgDeferred(cMSG* msg, int* err_no) { return ReadMsg(msg, err_no); }
  virtual int WriteOneMsg(cMSG* msg) = 0;
  virtual int DeleteMsg() = 0;
  virtual int WriteNewMsg(cMSG* msg) = 0;
  virtual void Reset() = 0;
  // The current message's stored form; null when the class has none or on failure.
  virtual std::unique_ptr<RawMsg> ReadRaw() = 0;
  virtual int WriteRaw(const RawMsg& raw) = 0;
  // Removes the message that the last successful WriteNewMsg or WriteRaw stored, so that a
  // Move whose original cannot be deleted leaves the message once, not twice. 0 when there is
  // none or it cannot be removed.
  virtual int DeleteNewMsg() = 0;
  // Names the current message / the base in log lines.
  virtual std::string MsgName() = 0;
  virtual std::string BaseName() = 0;
  virtual int Renumber() = 0;
  // Whether messages can be written; a class that cannot reports a configuration error.
  virtual int CanWrite() = 0;
  virtual int CanScan() = 0;
  // Prepare for a scan or for writing: exactly 1 on success. Close returns 1.
  virtual int Open() = 0;
  virtual int Close() = 0;

  // Creates the unbound object of the class the name's first character selects ("$" Squish,
  // "@" JAM, "#" packet directory, else a *.MSG directory). Null when the class is not available.
  static std::unique_ptr<MSGBASE> Create(const std::string& name);

  // Why the last failing operation failed, in the system's words ("No space left on device",
  // "Permission denied") or the base's own ("no free message number"); "" when it gave no
  // reason. Rewind clears it, so after a Rewind that returned 0 a reason tells a base that
  // could not be read from an empty one.
  const std::string& FailureReason() const { return reason_; }
  // ": " and the reason, or "" without one: the end of the caller's failure line.
  std::string ReasonSuffix() const { return reason_.empty() ? reason_ : ": " + reason_; }

 protected:
  // Records a system error number (0 records no reason) or a text as the reason.
  void SetFailure(int err_no);
  void SetFailureText(const std::string& text) { reason_ = text; }
  void ClearFailure() { reason_.clear(); }

 private:
  std::string reason_;
};

#endif  // SULVEX_BASE_MSG_BASE_H_
