// Reading and writing a netmail text: ParseText, then WriteTextTo (which prepares the control
// lines first), on texts of about 1 KB and 64 KB; and reading alone (the scans' part).

#include <benchmark/benchmark.h>

#include <string>

#include "msg/cmsg.h"

namespace {

std::string Netmail(size_t body_bytes) {
  std::string text =
      "\001INTL 2:5020/1 2:345/6\r\001FMPT 1\r\001TOPT 2\r\001MSGID: 2:345/6.1 1a2b3c4d\r"
      "\001PID: Bench 1.0\r\001FLAGS DIR IMM\r\001CHRS: CP866 2\r";
  const std::string line =
      "The quick brown fox jumps over the lazy dog, again and again, for a while.\r";
  std::string body = "Hello,\r\r";
  while (body.size() < body_bytes) body += line;
  text += body;
  text +=
      "\r--- Bench\r * Origin: A bench station far away (2:345/6.1)\r"
      "\001Via 2:5020/1 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC+0300\r"
      "\001Via 2:5020/2 @20000305.110709.UTC Other 1.0\r";
  return text;
}

void BM_ParseWriteNetmail(benchmark::State& state) {
  const std::string text = Netmail(static_cast<size_t>(state.range(0)));
  cMSG msg;
  std::string out;
  for (auto _ : state) {
    msg.Reset();
    msg.ParseText(text.data(), text.size());
    msg.WriteTextTo(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseWriteNetmail)->Arg(1024)->Arg(64 * 1024);

// A reset and ParseText, as every scan does for every message: seven control lines, a body of
// about 1 KB, tearline, origin and two Via lines.
void BM_ParseNetmail(benchmark::State& state) {
  const std::string text = Netmail(1024);
  cMSG msg;
  for (auto _ : state) {
    msg.Reset();
    msg.ParseText(text.data(), text.size());
    benchmark::DoNotOptimize(msg.body.data());
  }
}
BENCHMARK(BM_ParseNetmail);

}  // namespace
