// Squish areas: a scan of 100,000 messages with one mask and Ignore, against the floor of
// reading the data and index files once; and appending 100,000 messages through the SQUISH
// base, against writing the same bytes with plain appends.
//
// The scan's area (messages of about 1 KB) is generated once under /tmp and reused. The append
// floor makes each message durable as the base does (one sync of each file per message);
// counters also give a floor without syncs. SULVEX_BENCH_SQUISH_DIR moves the work (a tmpfs
// shows the cost without the disk); SULVEX_BENCH_SQUISH_N changes the message count.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_config.h"

#include "base/msg_dir_base.h"
#include "base/squish_base.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "msgapi/squish_format.h"
#include "rules/scan_dir.h"

#include "app/run_context.h"

namespace {

// A variable that is set but empty counts as unset, so the area never lands in the root directory
// by way of an empty path.
std::string WorkDir() {
  const char* d = std::getenv("SULVEX_BENCH_SQUISH_DIR");
  return d != nullptr && *d ? d : "/tmp/sulvex-bench-squish";
}

// Text that does not start with a number reads as 0, and zero or a negative count falls back to
// 100000 as well; "500x" gives 500.
uint32_t Messages() {
  const char* n = std::getenv("SULVEX_BENCH_SQUISH_N");
  long v = n != nullptr ? std::strtol(n, nullptr, 10) : 0;
  return v > 0 ? static_cast<uint32_t>(v) : 100000;
}

bool Exists(const std::string& path) { return Os().CheckAccess(path, Access::kExists, nullptr); }

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kWrite, &f, nullptr)) return false;
  return f->WriteString(bytes, nullptr) && f->Close(nullptr);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The control lines and text of message n (about 1 KB).
void Contents(uint32_t n, std::string* ctrl, std::string* text) {
  static const char* const kWords[] = {"hello",    "routing", "netmail", "point", "echo",
                                       "nodelist", "weekend", "meeting", "files", "request"};
  // Nodes run from 1 to 97: n = 97 gives 1 and n = 100 gives 4. EnsureArea uses the same formula
  // for x.orig, so the binary header and the INTL line name the same sender.
  const unsigned node = 1 + n % 97;
  *ctrl = "\x01INTL 2:5020/1000 2:5020/" + std::to_string(node) + "\x01MSGID: 2:5020/" +
          std::to_string(node) + " " + std::to_string(10000000 + n) + "\x01PID: Bench 1.0";
  text->clear();
  // Seeding from n alone gives message n the same text in every run, so results stay comparable.
  // The unsigned arithmetic wraps by definition. Lines are added whole, so the body passes 800
  // bytes by less than one line.
  unsigned seed = n * 2654435761u;
  while (text->size() < 800) {
    for (int w = 0; w < 10; ++w) {
      seed = seed * 1103515245u + 12345u;
      *text += kWords[(seed >> 16) % 10];
      *text += ' ';
    }
    *text += '\r';
  }
  *text += "--- Bench\r * Origin: Benchmark node (2:5020/" + std::to_string(node) + ")\r";
}

// Writes the scan's area straight in the file format (no syncs), once.
bool EnsureArea(const std::string& name, uint32_t count) {
  const std::string mark = name + ".complete-" + std::to_string(count);
  if (Exists(mark)) return true;
  std::unique_ptr<File> sqd, sqi;
  if (!Os().Open(name + ".sqd", OpenMode::kWrite, &sqd, nullptr) ||
      !Os().Open(name + ".sqi", OpenMode::kWrite, &sqi, nullptr)) {
    return false;
  }
  // The header depends on the last frame's offset and the end of the file, both unknown until the
  // loop is done. Zeros hold its place here, and the real header overwrites them afterwards.
  std::string head(sq::kBaseHeaderSize, '\0');
  if (!sqd->WriteString(head, nullptr)) return false;
  // ofs is where the next frame starts and prev where the one before it started; the first frame
  // keeps prev = 0, meaning that nothing precedes it. Both are 32 bits wide, so the data file must
  // stay below 4 GiB.
  uint32_t ofs = sq::kBaseHeaderSize, prev = 0;
  std::string ctrl, text, frame, index;
  for (uint32_t n = 1; n <= count; ++n) {
    Contents(n, &ctrl, &text);
    XMSG x;
    std::snprintf(x.from, sizeof x.from, "Joe Sender");
    std::snprintf(x.to, sizeof x.to, n % 5 ? "Ann Writer" : "Sysop");
    std::snprintf(x.subj, sizeof x.subj, "Re: message %u", n);
    x.orig = {2, 5020, static_cast<uint16_t>(1 + n % 97), 0};
    x.dest = {2, 5020, 1000, 0};
    x.date_written = {static_cast<uint16_t>((44 << 9) | (1 << 5) | 1),
                      static_cast<uint16_t>(10 << 11)};
    x.attr = 0x0100 | MSGUID;
    x.umsgid = n;
    sq::FrameHeader fh;
    // The length covers the XMSG, the control lines and the text, but not the frame header.
    // frame_length is set equal to it, so a frame has no spare room at its end.
    fh.msg_length = static_cast<uint32_t>(sq::kXmsgSize + ctrl.size() + text.size());
    fh.frame_length = fh.msg_length;
    fh.clen = static_cast<uint32_t>(ctrl.size());
    fh.prev_frame = prev;
    // The link is worked out before the next frame exists. It must equal the value ofs gets at the
    // end of this pass, which holds because the frame is exactly its header plus frame_length
    // bytes. The last frame gets 0, which ends the chain.
    fh.next_frame = n < count ? ofs + sq::kFrameHeaderSize + fh.frame_length : 0;
    frame.assign(sq::kFrameHeaderSize + sq::kXmsgSize, '\0');
    sq::EncodeFrameHeader(fh, &frame[0]);
    sq::EncodeXmsg(x, &frame[sq::kFrameHeaderSize]);
    frame += ctrl;
    frame += text;
    if (!sqd->WriteString(frame, nullptr)) return false;
    sq::IndexRecord r;
    // Index records follow the order of the frames, and the hash is taken from the same To field
    // that went into the frame; a different name here would make the index disagree with the data.
    r.ofs = ofs;
    r.umsgid = n;
    r.hash = sq::SquishHash(x.to, sizeof x.to);
    char rec[sq::kIndexRecordSize];
    sq::EncodeIndexRecord(r, rec);
    index.append(rec, sizeof rec);
    prev = ofs;
    ofs += static_cast<uint32_t>(frame.size());
  }
  sq::BaseHeader h;
  // With 100000 messages the ids run from 1 to 100000, so the next free uid is 100001. end_frame
  // is the first byte past the last frame, where ofs stands after the loop.
  h.num_msg = h.high_msg = count;
  h.uid = count + 1;
  h.begin_frame = sq::kBaseHeaderSize;
  h.last_frame = prev;
  h.end_frame = ofs;
  sq::EncodeBaseHeader(h, &head[0]);
  if (!sqd->Seek(0, Whence::kSet, nullptr) || !sqd->WriteString(head, nullptr) ||
      !sqi->WriteString(index, nullptr) || !sqd->Close(nullptr) || !sqi->Close(nullptr)) {
    return false;
  }
  // The mark comes last, after both files were closed without error, so a generation that stops
  // halfway is not taken for a finished area.
  return WriteWhole(mark, "");
}

// Reads both files once, whole.
int64_t ReadFloor(const std::string& name) {
  std::vector<char> buf(1 << 20);
  int64_t bytes = 0;
  for (const char* ext : {".sqd", ".sqi"}) {
    std::unique_ptr<File> f;
    if (!Os().Open(name + ext, OpenMode::kRead, &f, nullptr)) return -1;
    for (long r; (r = f->Read(buf.data(), buf.size(), nullptr)) > 0;) bytes += r;
  }
  return bytes;
}

void BM_SquishScanIgnore(benchmark::State& state) {
  const std::string dir = WorkDir();
  const std::string name = dir + "/area";
  const uint32_t count = Messages();
  Os().MakeDir(dir, nullptr);
  if (!EnsureArea(name, count)) {
    state.SkipWithError("cannot create the benchmark area");
    return;
  }
  Os().TimeZoneSet();
  if (!LoadConfiguration(state, dir + "/ignore.cfg", IgnoreConfiguration("2:5020/1000", "$" + name))) {
    return;
  }
  ReadFloor(name);  // warm the page cache for both
  double floor_s = 0, scan_s = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double one_floor = 0, one_scan = 0;
    for (int side = 0; side < 2; ++side) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((side == 0) == floor_first) {
        benchmark::DoNotOptimize(ReadFloor(name));
        one_floor = Seconds(t0);
      } else {
        RunAllScanDirs();
        one_scan = Seconds(t0);
      }
    }
    floor_s += one_floor;
    scan_s += one_scan;
    ratios.push_back(one_scan / one_floor);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["scan_msgs_per_s"] = count * runs / scan_s;
  state.counters["floor_msgs_per_s"] = count * runs / floor_s;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  ResetRun();
}
BENCHMARK(BM_SquishScanIgnore)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Results are ignored because on a first run there is nothing to remove.
void RemoveArea(const std::string& name) {
  Os().Remove(name + ".sqd", nullptr);
  Os().Remove(name + ".sqi", nullptr);
}

// The same bytes as the base writes, appended: each message's frame to the data file and its
// record to the index; with `sync`, both files synced after each message.
double AppendFloor(const std::string& name, uint32_t count, const std::string& frame, bool sync) {
  // Old files must go first, since append mode would otherwise continue them. The clock starts
  // after opening and stops after both closes; -1 reports a failure.
  RemoveArea(name);
  std::unique_ptr<File> sqd, sqi;
  Os().Open(name + ".sqd", OpenMode::kAppend, &sqd, nullptr);
  Os().Open(name + ".sqi", OpenMode::kAppend, &sqi, nullptr);
  if (!sqd || !sqi) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  char rec[sq::kIndexRecordSize] = {};
  for (uint32_t n = 0; n < count; ++n) {
    if (!sqd->WriteString(frame, nullptr) || !sqi->Write(rec, sizeof rec, nullptr)) return -1;
    if (sync && (!sqd->Sync(nullptr) || !sqi->Sync(nullptr))) return -1;
  }
  sqd->Close(nullptr);
  sqi->Close(nullptr);
  return Seconds(t0);
}

// The netmail the append and move benchmarks write: message 1's text, with INTL, MSGID, PID.
void MakeNetmail(cMSG* msg) {
  std::string ctrl, text;
  Contents(1, &ctrl, &text);
  const std::string whole =
      "\x01INTL 2:5020/1000 2:5020/2\r\x01MSGID: 2:5020/2 10000001\r\x01PID: Bench 1.0\r" + text;
  msg->Reset();
  msg->ParseText(whole.data(), whole.size());
  std::snprintf(msg->fromName, sizeof msg->fromName, "Joe Sender");
  std::snprintf(msg->toName, sizeof msg->toName, "Ann Writer");
  std::snprintf(msg->subject, sizeof msg->subject, "Re: message");
  msg->written = Os().Now();
}

void BM_SquishAppend(benchmark::State& state) {
  const std::string dir = WorkDir();
  const uint32_t count = Messages();
  Os().MakeDir(dir, nullptr);
  const std::string name = dir + "/append";
  Os().TimeZoneSet();
  ResetSettings();
  MainAddress().Parse("2:5020/1000");
  g_cfg.create_missing_base = true;
  cMSG msg;
  MakeNetmail(&msg);
  // One frame as the base stores it, for the floor.
  std::string frame;
  {
    RemoveArea(name);
    SQUISH one('$');
    if (!one.Set("$" + name, kBaseWrite) || one.Open() != 1 || !one.WriteNewMsg(&msg)) {
      state.SkipWithError("cannot write to the benchmark area");
      return;
    }
    one.Close();
    WriteBarrier();
    std::unique_ptr<File> f;
    Os().Open(name + ".sqd", OpenMode::kRead, &f, nullptr);
    std::vector<char> buf(1 << 16);
    long r = f->Read(buf.data(), buf.size(), nullptr);
    frame.assign(buf.data() + sq::kBaseHeaderSize, static_cast<size_t>(r) - sq::kBaseHeaderSize);
  }
  double base_s = 0, floor_s = 0, bare_s = 0;
  for (auto _ : state) {
    RemoveArea(name);
    SQUISH base('$');
    const auto t0 = std::chrono::steady_clock::now();
    if (!base.Set("$" + name, kBaseWrite) || base.Open() != 1) {
      state.SkipWithError("cannot create the benchmark area");
      return;
    }
    for (uint32_t n = 0; n < count; ++n) {
      if (!base.WriteNewMsg(&msg)) {
        state.SkipWithError("write failed");
        return;
      }
    }
    base.Close();
    WriteBarrier();  // what waits is stored
    base_s += Seconds(t0);
    floor_s += AppendFloor(name, count, frame, true);
    bare_s += AppendFloor(name, count, frame, false);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["base_msgs_per_s"] = count * runs / base_s;
  state.counters["floor_msgs_per_s"] = count * runs / floor_s;
  state.counters["ratio"] = base_s / floor_s;
  state.counters["ratio_to_unsynced"] = base_s / bare_s;
  RemoveArea(name);
  ResetRun();
}
BENCHMARK(BM_SquishAppend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Moving N *.MSG messages (those of BM_SquishAppend) from a netmail directory into a Squish
// (arg 0) or JAM (arg 1) area through ScanDir and the Move action, against appending the same
// number through the base (BM_SquishAppend's way) and against the floor of appending each
// message's bytes to the area's files with a sync of every file after each message (the
// bytes per message taken from the appended area). Counters: msgs_per_s of each, and the
// ratios of the median iteration (move / floor, move / append).
const char* const kSquishExts[] = {".sqd", ".sqi", nullptr};
const char* const kJamExts[] = {".jhr", ".jdt", ".jdx", ".jlr", nullptr};

void RemoveFiles(const std::string& name, const char* const* exts) {
  for (; *exts != nullptr; ++exts) Os().Remove(name + *exts, nullptr);
}

uint64_t SizeOf(const std::string& path) {
  FileStat st;
  return Os().Stat(path, &st, nullptr) ? st.size : 0;
}

// Appends per_msg[i] bytes to file i (after head[i] bytes) for each of count messages, each
// file synced after each message.
double FilesFloor(const std::string& name, const char* const* exts, const uint64_t* head,
                  const uint64_t* per_msg, uint32_t count) {
  RemoveFiles(name, exts);
  std::vector<std::unique_ptr<File>> files;
  std::vector<std::string> chunks;
  for (size_t i = 0; exts[i] != nullptr; ++i) {
    if (per_msg[i] == 0 && head[i] == 0) continue;
    std::unique_ptr<File> f;
    if (!Os().Open(name + exts[i], OpenMode::kAppend, &f, nullptr)) return -1;
    if (head[i] > 0 && !f->WriteString(std::string(head[i], 'h'), nullptr)) return -1;
    files.push_back(std::move(f));
    chunks.emplace_back(per_msg[i], 'm');
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t n = 0; n < count; ++n) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (!chunks[i].empty() && !files[i]->WriteString(chunks[i], nullptr)) return -1;
    }
    for (auto& f : files) {
      if (!f->Sync(nullptr)) return -1;
    }
  }
  for (auto& f : files) f->Close(nullptr);
  const double s = Seconds(t0);
  RemoveFiles(name, exts);
  return s;
}

// Writes count copies of msg through base, opened on name for writing, and runs the barrier
// that stores them. 1, or 0 when a step failed.
int WriteCopies(MSGBASE* base, const std::string& name, cMSG* msg, uint32_t count) {
  if (!base->Set(name, kBaseWrite) || base->Open() != 1) return 0;
  for (uint32_t n = 0; n < count; ++n) {
    if (!base->WriteNewMsg(msg)) return 0;
  }
  base->Close();
  return WriteBarrier();
}

void BM_AreaMove(benchmark::State& state) {
  const char kind = state.range(0) == 0 ? '$' : '@';
  const char* const* exts = kind == '$' ? kSquishExts : kJamExts;
  const std::string dir = WorkDir();
  const uint32_t count = Messages();
  Os().MakeDir(dir, nullptr);
  const std::string net = dir + "/move-net", area = dir + "/move-area",
                    appended = dir + "/move-append", floor_name = dir + "/move-floor";
  Os().TimeZoneSet();
  cMSG msg;
  MakeNetmail(&msg);
  const std::string cfg_path = dir + "/move.cfg";
  WriteWhole(cfg_path, "Address: 2:5020/1000\nScanDir: \"" + net +
                           "\"\nMask: * * * * * *\nAction: Move \"" + kind + area + "\"\n");
  std::vector<double> move_ratios, append_ratios;
  double move_s = 0, append_s = 0, floor_s = 0;
  for (auto _ : state) {
    // Not timed: the messages to move, an empty area, the configuration read.
    ResetRun();
    MainAddress().Parse("2:5020/1000");
    g_cfg.create_missing_base = true;
    RemoveFiles(area, exts);
    RemoveFiles(appended, exts);
    {
      MSGASMSG src;
      Os().MakeDir(net, nullptr);
      SQUISH dest(kind);
      if (!dest.Set(kind + area, kBaseWrite) || !WriteCopies(&src, net, &msg, count)) {
        state.SkipWithError("cannot write the messages to move");
        return;
      }
    }
    ResetRun();
    if (!ReadConfiguration(cfg_path)) {
      state.SkipWithError("configuration refused");
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    RunAllScanDirs();
    const double one_move = Seconds(t0);
    ResetRun();  // the destination let go of
    MainAddress().Parse("2:5020/1000");
    g_cfg.create_missing_base = true;
    t0 = std::chrono::steady_clock::now();
    {
      SQUISH base(kind);
      if (!WriteCopies(&base, kind + appended, &msg, count)) {
        state.SkipWithError("cannot write the appended area");
        return;
      }
    }
    const double one_append = Seconds(t0);
    uint64_t head[4] = {}, per_msg[4] = {};
    for (size_t i = 0; exts[i] != nullptr; ++i) {
      head[i] = std::string(exts[i]) == ".sqd"   ? sq::kBaseHeaderSize
                : std::string(exts[i]) == ".jhr" ? 1024
                                                 : 0;
      const uint64_t size = SizeOf(appended + exts[i]);
      per_msg[i] = size > head[i] ? (size - head[i]) / count : 0;
    }
    const double one_floor = FilesFloor(floor_name, exts, head, per_msg, count);
    if (one_floor <= 0 || SizeOf(area + exts[0]) < SizeOf(appended + exts[0]) / 2) {
      state.SkipWithError("the move or the floor did not run");
      return;
    }
    move_s += one_move;
    append_s += one_append;
    floor_s += one_floor;
    move_ratios.push_back(one_move / one_floor);
    append_ratios.push_back(one_move / one_append);
  }
  std::sort(move_ratios.begin(), move_ratios.end());
  std::sort(append_ratios.begin(), append_ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["move_msgs_per_s"] = count * runs / move_s;
  state.counters["append_msgs_per_s"] = count * runs / append_s;
  state.counters["floor_msgs_per_s"] = count * runs / floor_s;
  state.counters["ratio"] = move_ratios[move_ratios.size() / 2];
  state.counters["ratio_to_append"] = append_ratios[append_ratios.size() / 2];
  RemoveFiles(area, exts);
  RemoveFiles(appended, exts);
  Os().RemoveDir(net, nullptr);
  ResetRun();
}
BENCHMARK(BM_AreaMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
