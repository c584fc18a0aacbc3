// core/cutter/transport/queue.hpp: the OS print-queue transport (kind "os-queue").
//
//   OsQueue        each file of a cut becomes one raw print job: `lp -d <queue> -o raw -t
//                  "Tavelon cut"` with the bytes on its standard input (no file name, no
//                  shell). Status reads the first line of `lpstat -p <queue>`.
//   unix::spawn    starts a child with an argument vector (never a shell), its three standard
//                  streams as given, LC_ALL=C (the status words are matched as text), default
//                  signal handling, in a process group of its own; retried while the program
//                  file is busy (ETXTBSY: 25 ms apart, 21 tries).
//
// Per queued file the sender writes lp's input itself while three threads read lp's output and
// error and watch the cancel flag (every 20 ms), killing lp when it is set; all three end before
// the next file starts. SIGPIPE is blocked on the sending thread around its writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport::queue {

class OsQueue final : public Transport {
 public:
  explicit OsQueue(std::string queue) : queue_(std::move(queue)) {}

  TransportKind kind() const override { return TransportKind::OsQueue; }
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override;

  // Queues one file as one job; gives what lp printed, trimmed. A cancel that kills lp after its
  // input was complete (lp hanging before it exits) is a cancel too, not a refusal; one that
  // comes after lp exited 0 leaves the job queued and the file sent.
  std::string queue_one(const EncodedFile& file, const Progress& progress, const std::atomic<bool>& cancel,
                        uint64_t& sent, uint64_t total) const;

  const std::string& queue() const { return queue_; }
  std::string lp_program = "lp";
  std::string lpstat_program = "lpstat";
  std::string title = "Tavelon cut";

 private:
  std::string queue_;
};

namespace unix {

struct Child {
  pid_t pid = -1;
};

// fds: what becomes the child's standard input, output and error. Throws the OS error.
Child spawn(const std::vector<std::string>& argv, int in, int out, int err);

}  // namespace unix

}  // namespace corvel_core::cutter::transport::queue
