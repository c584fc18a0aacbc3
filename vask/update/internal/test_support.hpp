// vask/update/internal/test_support.hpp: helpers for the update tests (test binary only).
//
//   Signer         an Ed25519 key made from a seed text; signs entries in the feed's envelope
//   b64url         unpadded Base64url text of bytes
//   TempDir        a fresh folder under the system's temporary folder, removed at the end
//   write_bytes    writes a file whole
//   env            the test process's loopback server and its installed update configuration
//                  (download site http://127.0.0.1:<port>/download/, keys "t1" and "t2",
//                  channel variable VASK_UPDATE_TEST_CHANNEL, servers overridden by
//                  VASK_UPDATE_TEST_SERVER, older feed with key "k1", no helper program)
//   run_program    runs a program and gives what it printed on standard output
//   as_unprivileged  runs a function in a forked child as user and group 65534 when the tests
//                  run as root (root passes every permission check)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/update/config.hpp"
#include "vask/update/internal/loopback_server.hpp"

namespace vask_update::testing {

class Signer {
 public:
  explicit Signer(std::string_view seed_text);
  const std::array<uint8_t, 32>& public_key() const { return public_; }
  std::array<uint8_t, 64> sign(std::string_view message) const;
  // payload JSON → "<b64url(payload)>.<b64url(signature over that text)>"
  std::string entry(std::string_view payload_json) const;

 private:
  std::array<uint8_t, 32> seed_{};
  std::array<uint8_t, 32> public_{};
};

std::string b64url(const void* data, size_t size);
inline std::string b64url(std::string_view s) { return b64url(s.data(), s.size()); }

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

struct Env {
  LoopbackServer& server;
  const Config& config;
  const Signer& signer;        // key "t1" of the signed feed, "k1" of the older feed
  const Signer& other_signer;  // key "t2"
};
const Env& env();

// `argv[0]` is the program's path; `envp`: its environment, the test's own when not given.
// Throws std::runtime_error when it can't be started.
std::string run_program(const std::vector<std::string>& argv,
                        const std::optional<std::vector<std::string>>& envp = std::nullopt);

// The child's exit status: `body`'s result (0 to 124; the child ends with _exit, so nothing
// of the parent's runs twice), or nothing when the child couldn't drop root. The child is a
// fork: every other thread of the test must be idle then (env()'s server is, once made).
std::optional<int> as_unprivileged(const std::function<int()>& body);

}  // namespace vask_update::testing
