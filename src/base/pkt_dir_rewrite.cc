// Leaving a packet of a PKTBASE: its deletions take effect.

#include <cstring>
#include <memory>
#include <string>

#include "base/pkt_dir_base.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "pkt/pkt_format.h"

int PKTBASE::ClosePacket() {
  g_log.Level(kLogTrace) << "_Close PKT '" << packet_path_ << "'\n";
  g_log.Level(kLogTrace) << "MaxMsgNum: " << read_.size() << '\n';
  if (!open_) {
    current_ = 0;
    read_.clear();
    g_log.Level(kLogTrace) << "...Handle is NULL. Do nothing.\n";
    return 1;
  }
  g_log.Level(kLogTrace) << "...Handle is not NULL\n";
  if (read_.empty() || damaged_) {
    DropPacket();
    return 1;
  }
  if (g_cfg.log_level >= 5) {
    g_log.Level(kLogTrace) << "...MaxMsgNum <> 0\n";
    std::string keeps;
    for (const Span& s : read_) keeps += s.keep ? " 1" : " 0";
    g_log.Level(kLogTrace) << keeps << '\n';
  }
  size_t kept = 0;
  for (const Span& s : read_) kept += s.keep ? 1 : 0;
  // What the scan moved out of this packet must be durable in its destination before the
  // packet loses it; if it cannot be made so, the packet stays as it was.
  if (kept < read_.size() && !WriteBarrier()) {
    g_log.Level(kLogError) << "   PKT '" << packet_path_
                           << "' left unchanged: the messages taken out of it are not safe.\n";
    DropPacket();
    return 0;
  }
  if (kept == 0) {
    int e = 0;
    const std::string path = packet_path_;
    DropPacket();
    if (!Os().Remove(path, &e)) {
      g_log.Level(kLogError) << "   Unable to delete PKT '" << path << "': " << std::strerror(e)
                             << '\n';
      return 0;
    }
    return 1;
  }
  g_log.Level(kLogTrace) << "...In PKT Exists not deleted messages\n";
  if (kept == read_.size()) {
    DropPacket();
    return 1;
  }
  g_log.Level(kLogTrace) << "...In PKT Exists _deleted_ messages\n";
  const int ok = RewritePacket();
  DropPacket();
  return ok;
}

int PKTBASE::RewritePacket() {
  // The kept messages go to a file of a name of its own beside the packet, made durable and
  // renamed over the packet in one step: a crash leaves the old packet or the new one, and two
  // runs never share a temporary file.
  std::string tmp;
  std::unique_ptr<File> out;
  int e = 0;
  g_log.Level(kLogTrace) << "...Seek to begin - completed\n";
  if (!CreateTempBeside(packet_path_, &tmp, &out, &e)) {
    g_log.Level(kLogError) << "   Unable to create temporary file: " << std::strerror(e)
                           << ".\n";
    return 0;
  }
  g_log.Level(kLogTrace) << "...Temporary file: '" << tmp << "'\n";
  g_log.Level(kLogTrace) << "...Temporary file created.\n";
  std::string image(bytes_.data(), pkt::kHeaderSize);
  g_log.Level(kLogTrace) << "...Copying header of PKT completed.\n";
  for (const Span& s : read_) {
    if (g_cfg.log_level >= 5) g_log.Level(kLogTrace) << "...Current file position " << s.begin << '\n';
    g_log.Level(kLogTrace) << "...Message signature: " << pkt::kMsgType2 << '\n';
    if (s.keep) image.append(bytes_.data() + s.begin, s.end - s.begin);
  }
  g_log.Level(kLogTrace) << "...Copying Messages completed.\n";
  // The terminator and whatever follows it, messages never read included.
  image.append(bytes_.data() + read_.back().end, bytes_.size() - read_.back().end);
  g_log.Level(kLogTrace) << "...Copying Tail completed.\n";
  bool ok = out->Write(image.data(), image.size(), &e) && out->Sync(&e);
  ok = out->Close(ok ? &e : nullptr) && ok;
  if (!ok) {
    g_log.Level(kLogError) << "   Error writing copy of message: " << std::strerror(e) << ".\n";
    Os().Remove(tmp, nullptr);
    return 0;
  }
  g_log.Level(kLogTrace) << "...Handles closed.\n";
  if (!Os().Rename(tmp, packet_path_, &e)) {
    g_log.Level(kLogError) << "   Unable to rename temporary file to PKT: " << std::strerror(e)
                           << ".\n";
    Os().Remove(tmp, nullptr);
    return 0;
  }
  return 1;
}
