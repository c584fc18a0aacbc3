// core/prn/sink.hpp: byte sinks the PRN writer writes through.
//
//   ByteSink     write all bytes, flush, close; failures are PrnError (kind Io)
//   FileSink     a buffered file, created or emptied (mode 0666 before the umask), held with a
//                shared flock while it is open; its bytes go on to the device as they are
//                written (a large file's synced behind the writer by a thread of its own), and
//                close() waits until they are all there; its failures name the file
//                ("writing <path>: ...")
//   VectorSink   bytes kept in memory (tests, previews)
//   DiscardSink     drops everything (recounting an existing file)
//
// A FileSink released without close() still writes out its buffer (errors ignored), so a
// writer dropped after a failure or a cancellation leaves the lines written so far.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace corvel_core::prn {

class PrnError;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  virtual void flush() = 0;
  // Flushes and releases what the sink holds; reports a failure of either.
  virtual void close() { flush(); }
};

class FileSink final : public ByteSink {
 public:
  // Small enough to stay in the core's cache between the copy in and the write: a RIP's writer
  // then takes about half the time, and no write holds it for milliseconds while every channel
  // waits for the oldest rows to go out.
  static constexpr size_t kDefaultBuffer = size_t{256} << 10;

  // Bytes written between the syncs made behind the writer.
  static constexpr uint64_t kSyncEvery = uint64_t{64} << 20;

  // Creates the file or empties it; failure: PrnError Io.
  explicit FileSink(const std::filesystem::path& path, size_t buffer_bytes = kDefaultBuffer,
                    uint64_t sync_every = kSyncEvery);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void write(std::span<const uint8_t> bytes) override;
  void flush() override;
  void close() override;

 private:
  // Bytes written after which the device is asked to start taking them.
  static constexpr uint64_t kWriteBehind = uint64_t{8} << 20;
  void write_fd(const uint8_t* p, size_t n);
  // The error with the file it was writing named ("writing <path>: ...").
  PrnError failed(PrnError e) const;
  // Asks the sync thread (started the first time) for a sync of what is written so far.
  void sync_behind();
  // Stops the sync thread once its sync in hand is done; returns the first sync's failure (an
  // errno) or 0.
  int stop_syncing();
  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0, started_ = 0;  // bytes handed to the file, and those sent on to the device
  const uint64_t sync_every_;
  uint64_t synced_ = 0;  // bytes written when the last sync was asked for
  struct Syncer;
  std::unique_ptr<Syncer> syncer_;
};

class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out) : out_(out) {}
  void write(std::span<const uint8_t> bytes) override { out_->insert(out_->end(), bytes.begin(), bytes.end()); }
  void flush() override {}

 private:
  std::vector<uint8_t>* out_;
};

class DiscardSink final : public ByteSink {
 public:
  void write(std::span<const uint8_t>) override {}
  void flush() override {}
};

}  // namespace corvel_core::prn
