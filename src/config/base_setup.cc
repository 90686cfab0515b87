/*
 * Turns a name into a bound message base in fixed steps: create the object, bind it with Set, then
 * ask whether it can do the job. The variants differ in purpose, error text and whether they
 * rewind. A failed step returns null, and the unique_ptr frees the half-made base.
 */
#include "config/base_setup.h"

#include "config/parser.h"

namespace {

bool IsMsgApiOrPacketName(const std::string& name) {
  return !name.empty() && (name[0] == '$' || name[0] == '#' || name[0] == '@');
}

}  // namespace

std::unique_ptr<MSGBASE> SetUpScannedBase(Parser& p, const std::string& name) {
  std::unique_ptr<MSGBASE> base = MSGBASE::Create(name);
  if (!base || !base->Set(name, kBaseScan)) {
    p.Error("Unable to open message base.");
    return nullptr;
  }
  // The refusal is passed on with Fail, without a second message.
  if (!base->CanScan()) {
    p.Fail();
    return nullptr;
  }
  return base;
}

std::unique_ptr<MSGBASE> SetUpDestinationBase(Parser& p, const std::string& name) {
  std::unique_ptr<MSGBASE> base = MSGBASE::Create(name);
  if (!base || !base->Set(name, kBaseWrite)) {
    p.Error("Invalid message base name.");
    return nullptr;
  }
  if (!base->CanWrite()) {
    p.Fail();
    return nullptr;
  }
  // The result is ignored, since 0 need not be an error: a Squish base that is not open yet also
  // gives 0.
  base->Rewind();
  return base;
}

std::unique_ptr<MSGBASE> SetUpBadMailBase(Parser& p, const std::string& name) {
  // Checked on the name alone, before Create and Set, so a refused name leaves nothing behind on
  // disk.
  if (IsMsgApiOrPacketName(name)) {
    p.Error("You can use only MSG base as base for bad mail.");
    return nullptr;
  }
  std::unique_ptr<MSGBASE> base = MSGBASE::Create(name);
  if (!base) {
    p.Error("Invalid message base name.");
    return nullptr;
  }
  // Asked before Set here, so a base that cannot be written is never bound.
  if (!base->CanWrite()) {
    p.Fail();
    return nullptr;
  }
  if (!base->Set(name, kBaseWrite)) {
    p.Error("Invalid message base name.");
    return nullptr;
  }
  base->Rewind();
  return base;
}

std::unique_ptr<MSGBASE> SetUpTempMailBase(Parser& p, const std::string& name) {
  std::unique_ptr<MSGBASE> base = MSGBASE::Create(name);
  if (!base || !base->Set(name, kBaseWrite)) {
    p.Error("Unable to open TempMail base.");
    return nullptr;
  }
  if (!base->CanWrite()) {
    p.Fail();
    return nullptr;
  }
  return base;
}
