#include "core/prn/sink.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <system_error>
#include <utility>

#include "core/prn/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::prn {

// Syncs the file as it grows, on a thread of its own, each time it is asked.
struct FileSink::Syncer {
  std::thread thread;
  std::mutex mu;
  std::condition_variable wake;
  bool wanted = false, stop = false;  // under mu
  std::atomic<int> error{0};          // the failed sync's errno

  void loop(int fd) {
    std::unique_lock lock(mu);
    for (;;) {
      wake.wait(lock, [&] { return wanted || stop; });
      if (stop) return;
      wanted = false;
      lock.unlock();
      int e = 0;
      while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        e = errno;
        break;
      }
      lock.lock();
      if (e == 0) continue;
      // One that can't be synced (EINVAL, EROFS: a pipe, a device) is left to close() as before.
      if (e != EINVAL && e != EROFS) error = e;
      stop = true;
      return;
    }
  }
};

FileSink::FileSink(const std::filesystem::path& path, size_t buffer_bytes, uint64_t sync_every)
    : path_(path), buffer_(buffer_bytes ? buffer_bytes : 1), sync_every_(sync_every) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw PrnError::io(errno);
  // Held while the file is written: a part file with a live writer is never taken for one
  // left by a writer that died (core/jobs/names.cpp).
  while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
}

FileSink::~FileSink() {
  if (fd_ < 0) return;
  try {
    flush();
  } catch (...) {
    // Released without close(): nothing can report this any more.
  }
  (void)stop_syncing();
  ::close(fd_);
}

PrnError FileSink::failed(PrnError e) const {
  e.add_context("writing " + vask_product::text::utf8_lossy(path_.native()));
  return e;
}

void FileSink::write_fd(const uint8_t* p, size_t n) {
  // A sync behind the writer that failed fails the file: the kernel may not report that
  // failure to a later sync.
  if (syncer_)
    if (const int e = syncer_->error.load(std::memory_order_relaxed)) throw failed(PrnError::io(e));
  while (n > 0) {
    const ssize_t k = ::write(fd_, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      throw failed(PrnError::io(errno));
    }
    if (k == 0) throw failed(PrnError::io_message("failed to write whole buffer"));
    p += k;
    n -= static_cast<size_t>(k);
    written_ += static_cast<uint64_t>(k);
  }
#if defined(__linux__)
  // The device takes the bytes while the rest is still made, so that close() only waits for
  // the last few: a RIP's file is hundreds of megabytes, a whole-file sync half a second.
  // Only started here, never waited for; a file that can't (a pipe, a device) is synced or
  // not by close() as before, which reports any failure.
  if (written_ - started_ >= kWriteBehind) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  // Started is not yet kept: a disk's cache, or a virtual machine's host, holds it until a
  // sync, and close()'s sync of a whole RIP's file held the job up for 0.4 s. Synced on
  // another thread as the file grows, close() waits only for the last part.
  if (written_ - synced_ >= sync_every_) {
    synced_ = written_;
    sync_behind();
  }
#endif
}

void FileSink::sync_behind() {
  if (!syncer_) {
    syncer_ = std::make_unique<Syncer>();
    try {
      syncer_->thread = std::thread([s = syncer_.get(), fd = fd_] { s->loop(fd); });
    } catch (const std::system_error&) {
      syncer_->stop = true;  // no thread to be had: close() syncs it all, as without one
      return;
    }
  }
  {
    const std::lock_guard lock(syncer_->mu);
    if (syncer_->stop) return;  // the file can't be synced
    syncer_->wanted = true;
  }
  syncer_->wake.notify_one();
}

int FileSink::stop_syncing() {
  if (!syncer_) return 0;
  if (syncer_->thread.joinable()) {
    {
      const std::lock_guard lock(syncer_->mu);
      syncer_->stop = true;
    }
    syncer_->wake.notify_one();
    syncer_->thread.join();
  }
  return syncer_->error;
}

void FileSink::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw failed(PrnError::io(EBADF));
  if (bytes.empty()) return;  // the rows of a zero-width file: nothing to copy, no null source
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  flush();
  if (bytes.size() >= buffer_.size()) {
    write_fd(bytes.data(), bytes.size());
  } else {
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    used_ = bytes.size();
  }
}

void FileSink::flush() {
  if (fd_ < 0 || used_ == 0) return;
  // Whatever happens, the buffered bytes are handed over once only.
  const size_t n = used_;
  used_ = 0;
  write_fd(buffer_.data(), n);
}

void FileSink::close() {
  if (fd_ < 0) return;
  flush();
  if (const int e = stop_syncing()) {
    ::close(std::exchange(fd_, -1));
    throw failed(PrnError::io(e));
  }
  const int fd = fd_;
  fd_ = -1;
  // On the device before anyone renames it into place: a crash then never leaves a final
  // name over bytes that weren't written. A file system that can't sync (EINVAL) has
  // nothing more to give.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int e = errno;
    ::close(fd);
    throw failed(PrnError::io(e));
  }
  // A network share may report a failed write only here.
  if (::close(fd) != 0 && errno != EINTR) throw failed(PrnError::io(errno));
}

}  // namespace corvel_core::prn
