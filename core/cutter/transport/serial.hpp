// core/cutter/transport/serial.hpp: the serial transport (kind "serial") and the port listing.
//
//   PortInfo, list_ports_in  the serial devices of a folder: Linux names (ttyUSB, ttyACM first as
//                  adapters, then ttyAMA, rfcomm, ttyS) or macOS call-out names ("cu.", an adapter
//                  when the rest holds "usb" or "uart"); adapters first, then by label. Never fails.
//   Serial         sends a cut on one open port: locked (flock, TIOCEXCL), raw mode with the
//                  configured frame, writes of at most 64 bytes paced to the line speed, XON/XOFF
//                  obeyed in software when asked; success only once the output queue has drained.
//                  Its `paused` flag is shared with status(), which may run on another thread.
//   Limits         the stall limit (600 s) and the largest write (64 bytes); tests shorten them.
//   unix::send     the POSIX send routine, called by Serial::send after its checks.
//
// check_settings, Parity and Flow live in serial_settings.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cutter/transport/serial_settings.hpp"
#include "core/cutter/transport/transport.hpp"

struct termios;

namespace corvel_core::cutter::transport::serial {

struct PortInfo {
  std::filesystem::path path;
  std::string label;
  bool usb = false;
  bool operator==(const PortInfo&) const = default;
};

std::vector<PortInfo> list_ports_in(const std::filesystem::path& dir, bool tty_names);

struct Limits {
  std::chrono::milliseconds stall_timeout{600000};
  size_t chunk_bytes = 64;
};

struct Settings {
  std::string port;  // as written, not trimmed
  uint32_t baud = 9600;
  uint8_t data_bits = 8;
  Parity parity = Parity::None;
  uint8_t stop_bits = 1;
  Flow flow = Flow::None;
};

class Serial final : public Transport {
 public:
  explicit Serial(Settings settings, Limits limits = {})
      : settings_(std::move(settings)), limits_(limits), paused_(std::make_shared<std::atomic<bool>>(false)) {}

  TransportKind kind() const override { return TransportKind::Serial; }
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override;

  const Settings& settings() const { return settings_; }
  const Limits& limits() const { return limits_; }
  std::atomic<bool>& paused() const { return *paused_; }

 private:
  Settings settings_;
  Limits limits_;
  std::shared_ptr<std::atomic<bool>> paused_;
};

// The time one character takes on the line: start bit, data bits, parity bit, stop bits.
std::chrono::duration<double> character_time(const Settings& s);

namespace unix {
// The terminal settings of a send made from what the port had: raw, the frame and flow control
// of the settings, no software flow control in the driver, reads that return at once, the speed.
void line_settings(::termios& t, const Settings& s);
Receipt send(const Serial& serial, const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel);
}

}  // namespace corvel_core::cutter::transport::serial
