// core/cutter/transport/transport.hpp: what every transport shares.
//
//   EncodedFile, EncodedCut  a cut ready to go: one file per plan page, in page order, with the
//                            dialect's file extension.
//   Receipt                  what a finished send reports: files written, target, notes, bytes.
//   DeviceStatus             what a transport can tell about its device without sending.
//   Cancelled                the error of a send stopped by its cancel flag (recognise it by type).
//   Progress                 the progress callback: fraction 0..1 of the whole cut's bytes.
//   Transport                kind, send, status.
//   OpenContext              what TransportSpec::open needs besides the description.
//   cut_bytes, progress_fraction  the shared arithmetic of the sends that move bytes themselves.
//
// A send runs on its caller's thread and blocks until the cut is handed over, cancelled or
// failed. The cancel flag is read, never written; the progress callback is called on the sending
// thread. A transport is used by one thread at a time (a serial transport's status may be asked
// from another thread while it sends).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/plan/point.hpp"
#include "core/cutter/sim/motion.hpp"
#include "core/cutter/transport/kind.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::transport {

struct EncodedFile {
  std::vector<uint8_t> data;        // the page in the cutter's plotter language
  std::optional<std::string> code;  // the job code printed on this page
  size_t page = 0;                  // index of the page in the plan, from 0
  plan::Point origin_mm;            // the page's origin on the sheet
  bool operator==(const EncodedFile&) const = default;
};

struct EncodedCut {
  std::string extension;  // without the dot: "plt", "gpgl", "dmpl"
  std::vector<EncodedFile> files;
  bool operator==(const EncodedCut&) const = default;
};

struct Receipt {
  std::vector<std::filesystem::path> written;  // files created, in page order
  std::string target;                          // where the bytes went, for the user
  std::vector<std::string> notes;              // lines the receiving side reported
  uint64_t bytes = 0;                          // bytes handed over, all files together
  bool operator==(const Receipt&) const = default;
};

struct DeviceStatus {
  // In this order; Busy, NotThere and NotSet carry a text for the user.
  enum State : uint8_t { Unknown, Ready, Busy, Paused, NotThere, NotSet };
  State state = Unknown;
  std::string text;
  bool operator==(const DeviceStatus&) const = default;
};

// "cancelled after {sent} of {total} bytes".
class Cancelled : public vask_base::Cancelled {
 public:
  Cancelled(uint64_t sent, uint64_t total);
  uint64_t sent() const { return sent_; }
  uint64_t total() const { return total_; }

 private:
  uint64_t sent_;
  uint64_t total_;
};

using Progress = std::function<void(float)>;

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportKind kind() const = 0;
  // Sends the files in page order; throws vask_base::Error, or Cancelled when the flag stops it.
  virtual Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) = 0;
  // Probes without sending cut data; the transports here report problems as NotThere/NotSet.
  virtual DeviceStatus status() const = 0;
};

struct OpenContext {
  std::filesystem::path out_dir;  // where the file transport writes (the job's output folder)
  std::string stem;               // the file transport's file-name stem (the job's name)
  const caps::CutterCaps& caps;   // the cutter's capabilities, read only; the simulator copies them
  sim::Motion motion;             // the cutter's motion figures; the simulator takes them
};

// The sum of the lengths of all files' data.
uint64_t cut_bytes(const EncodedCut& cut);
// sent ÷ total as a 32-bit fraction; 1 when total is 0.
float progress_fraction(uint64_t sent, uint64_t total);

}  // namespace corvel_core::cutter::transport
