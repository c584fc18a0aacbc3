// core/cutter/transport/file.hpp: the transports that write a cut as files.
//
//   SendProgress  the byte count of one send across all its files, with the caller's callback
//                 and cancel flag.
//   write_file    writes one file in 64 KiB blocks, cancel checked before and progress reported
//                 after each block, flushed to storage, and (atomic) under "<name>.part" renamed
//                 to its name when complete. On any failure or cancel the file being written is
//                 removed, so a watcher of the folder only ever sees complete files.
//   FileOut       kind "file": "{stem}.{ext}" for one page, "{stem}-{n}.{ext}" for more, into a
//                 folder; always atomic; status Unknown.
//   Share         kind "share": each page named after its job code ("{code}.plt" → "ab12cd.plt")
//                 in the folder the cutter's own software watches; every name is checked before
//                 any byte is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport::file {

inline constexpr size_t kBlockBytes = 65536;

struct SendProgress {
  const Progress& report;
  const std::atomic<bool>& cancel;
  uint64_t sent = 0;
  uint64_t total = 0;
};

// Errors: "writing {file}" over the system's reason ({file} the name being written),
// "renaming {temporary} to {final}" over the reason, Cancelled.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool atomic, SendProgress& progress);

class FileOut final : public Transport {
 public:
  FileOut(std::filesystem::path dir, std::string stem) : dir_(std::move(dir)), stem_(std::move(stem)) {}
  TransportKind kind() const override { return TransportKind::FileOut; }
  // A stem holding "/" or equal to "." or ".." is refused before anything is written.
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override { return {}; }

  const std::filesystem::path& dir() const { return dir_; }
  const std::string& stem() const { return stem_; }

 private:
  std::filesystem::path dir_;
  std::string stem_;
};

class Share final : public Transport {
 public:
  Share(std::string path, std::string name, bool atomic)
      : path_(std::move(path)), name_(std::move(name)), atomic_(atomic) {}
  TransportKind kind() const override { return TransportKind::Share; }
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override;

  // The template with every "{code}" replaced, lower-cased; refused unless it is made of ASCII
  // letters, digits, "-", "." and "_", does not begin with "." and the template holds "{code}".
  std::string file_name(std::string_view code) const;

 private:
  std::string path_;
  std::string name_;
  bool atomic_;
};

}  // namespace corvel_core::cutter::transport::file
