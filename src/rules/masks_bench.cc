// Mask matching on a 1 KB netmail: every scanned message meets every mask of its ScanDir.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "msg/cmsg.h"
#include "rules/mask.h"

namespace {

void Fill(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  // A text as long as the field leaves no terminator, which the matching code allows for in header
  // fields.
  std::strncpy(field, text, size);
}

void MakeNetmail(cMSG* m) {
  m->Reset();
  Fill(m->fromName, sizeof m->fromName, "John Smith");
  Fill(m->toName, sizeof m->toName, "Sysop");
  Fill(m->subject, sizeof m->subject, "Re: weekly nodelist segment");
  m->fromAddr.Parse("2:5020/1.5");
  m->toAddr.Parse("2:345/6");
  m->flags |= kMsgPvt | kMsgKs;
  m->kludges.Add("\001MSGID: 2:5020/1.5 1a2b3c4d");
  m->kludges.Add("\001REPLY: 2:345/6 5e6f7a8b");
  m->kludges.Add("\001PID: GoldED+/LNX 1.1.5");
  m->kludges.Add("\001TZUTC: 0300");
  // Whole lines of 53 bytes are added until 1024 is reached: 20 lines, 1060 bytes.
  std::string body;
  while (body.size() < 1024) body += "Hello, all. This is a line of ordinary netmail text.\r";
  m->SetBody(body.data(), body.size());
  m->vias.Add("--- GoldED+/LNX 1.1.5");
  m->vias.Add("\001Via 2:5020/1 @20000305.140709 Sulvex 3.01/OS2");
  m->vias.Add("\001Via 2:5020/0 @20000305.140815 Sulvex 3.01/OS2");
}

// The conditions are chosen to hold for the netmail, so no early return cuts the measured path
// short.
void BM_NormalMask(benchmark::State& state) {
  ResetSettings();
  cMSG msg;
  MakeNetmail(&msg);
  NormalMask m;
  m.group = kGroupPlain;
  m.fromAddr.Parse("2:5020/*.*");
  m.toAddr.Parse("2:345/6");
  m.fromName = "!*ROBOT*";
  m.toName = "sysop";
  m.subject = "*nodelist*";
  // A nonzero flag word sends the match through the whole attribute table; here p must be present
  // (1) and a absent (2).
  SetFlagValue(&m, 'p', 1);
  SetFlagValue(&m, 'a', 2);
  for (auto _ : state) benchmark::DoNotOptimize(m.Match(msg));
}
BENCHMARK(BM_NormalMask);

void BM_KludgeMask(benchmark::State& state) {
  ResetSettings();
  cMSG msg;
  MakeNetmail(&msg);
  KludgeMask m;
  m.group = kGroupPlain;
  m.name = "\001VIA";
  // Of the two Via lines this fits just the one with "5020/1 @", which is enough for a count of at
  // least 1.
  m.value = "*5020/1 *";
  m.count = 1;
  for (auto _ : state) benchmark::DoNotOptimize(m.Match(msg));
}
BENCHMARK(BM_KludgeMask);

void BM_BodyMask(benchmark::State& state) {
  ResetSettings();
  cMSG msg;
  MakeNetmail(&msg);
  BodyMask m;
  m.group = kGroupPlain;
  // The word does not occur in the body, so the search cannot stop early at a hit.
  m.text = "*UNSUBSCRIBE*";
  m.lines = kCountAny;
  m.size = kCountAny;
  // Match passes a null memo, so the check for missing bytes does not spare the search.
  for (auto _ : state) benchmark::DoNotOptimize(m.Match(msg));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(msg.Size()));
}
BENCHMARK(BM_BodyMask);

}  // namespace
