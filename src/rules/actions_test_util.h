#ifndef SULVEX_RULES_ACTIONS_TEST_UTIL_H_
#define SULVEX_RULES_ACTIONS_TEST_UTIL_H_

// Test helpers for the actions (linked into sulvex_tests only): a message base held in memory
// that records what the actions ask of it, and a message maker.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "msg/cmsg.h"

// What the base saw of one stored message.
struct StoredMsg {
  std::string body;
  std::string subject;
  uint32_t flags = 0;
};

class FakeBase final : public MSGBASE {
 public:
  int Rewind() override { return 1; }
  int Set(const std::string&, int) override { return 1; }
  int Next() override { return 0; }
  int ReadMsg(cMSG*, int*) override { return 0; }
  int WriteOneMsg(cMSG* msg) override {
    rewritten.push_back(Store(msg));
    return fail_rewrite ? 0 : 1;
  }
  int DeleteMsg() override {
    ++deletes;
    return fail_delete ? 0 : 1;
  }
  int WriteNewMsg(cMSG* msg) override {
    if (fail_new) return 0;
    added.push_back(Store(msg));
    return 1;
  }
  void Reset() override {}
  std::unique_ptr<RawMsg> ReadRaw() override { return nullptr; }
  int WriteRaw(const RawMsg&) override { return 0; }
  int DeleteNewMsg() override { return 0; }
  std::string MsgName() override { return "fake/7.msg"; }
  std::string BaseName() override { return "fake/"; }
  int Renumber() override { return 1; }
  int CanWrite() override { return 1; }
  int CanScan() override { return 1; }
  int Open() override {
    ++opens;
    return fail_open ? 0 : 1;
  }
  int Close() override {
    ++closes;
    return 1;
  }

  static StoredMsg Store(const cMSG* msg) {
    return StoredMsg{msg->body, std::string(msg->subject, strnlen(msg->subject, 72)),
                     msg->flags};
  }

  std::vector<StoredMsg> added;
  std::vector<StoredMsg> rewritten;
  int deletes = 0;
  int opens = 0;
  int closes = 0;
  bool fail_open = false;
  bool fail_new = false;
  bool fail_rewrite = false;
  bool fail_delete = false;
};

// Fills a fixed message field (zero padded).
inline void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// A message from Joe Sender 2:5020/1 to Ann Receiver 2:5020/2.5 with the given body.
inline std::unique_ptr<cMSG> MakeMsg(const std::string& body, const std::string& subject = "Hi") {
  auto m = std::make_unique<cMSG>();
  SetField(m->fromName, sizeof(m->fromName), "Joe Sender");
  SetField(m->toName, sizeof(m->toName), "Ann Receiver");
  SetField(m->subject, sizeof(m->subject), subject);
  m->fromAddr.Parse("2:5020/1");
  m->toAddr.Parse("2:5020/2.5");
  if (!body.empty()) m->SetBody(body.data(), body.size());
  return m;
}

#endif  // SULVEX_RULES_ACTIONS_TEST_UTIL_H_
