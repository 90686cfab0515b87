// Reading the messages of one packet held in memory (100 netmails of about 1 KB, as in the
// packet base's directory scan): the cost of the message path alone, without the file reads.
// Counter: nanoseconds per message.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/platform.h"
#include "msg/cmsg.h"
#include "pkt/pkt_reader.h"
#include "pkt/pkt_test_packets.h"
#include "pkt/pkt_writer.h"

namespace {

constexpr int kPerPacket = 100;

std::string MakePacket() {
  std::string body;
  while (body.size() < 900) body += "The quick brown fox jumps over the lazy dog, line after line.\r";
  std::string bytes;
  AppendTestPktHeader(&bytes);
  for (int i = 0; i < kPerPacket; ++i) {
    AppendTestNetmail("Message " + std::to_string(i), body, &bytes, 1700000000 + i * 61);
  }
  AppendPktTerminator(&bytes);
  return bytes;
}

void BM_PktReadMessages(benchmark::State& state) {
  Os().TimeZoneSet();
  const std::string bytes = MakePacket();
  cMSG msg;
  int64_t messages = 0;
  for (auto _ : state) {
    size_t pos = pkt::kHeaderSize;
    while (ReadPackedMessage(bytes.data(), bytes.size(), &pos, &msg, PktLongField::kReadOn) ==
           PktRead::kMessage) {
      ++messages;
    }
    benchmark::DoNotOptimize(msg.body.data());
  }
  state.counters["ns_per_msg"] = benchmark::Counter(
      static_cast<double>(messages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PktReadMessages);

}  // namespace
