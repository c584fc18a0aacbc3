// vask/update/fetch.hpp: the network side of the updater and the updates folder on disk.
//
//   Source        where an update check reads the signed feed and the older feed (shared by
//                 the updater and its check thread, so implementations are thread-safe)
//   Https         the Source that asks the maker's server addresses in turn
//   Client        an HTTP(S) client; copies share one set of connections
//   stall_agent   the release-download client: 20 s to connect, 30 s for the response head,
//                 1,800 s for the body, no limit on the whole request
//   Fail          why get_resuming failed
//   get_resuming  one file into a partial file that survives failures and is continued with a
//                 byte range next time, bounded by the expected size
//   sha256_file   SHA-256 of a file as 64 lower-case hexadecimal characters
//   prune_in      removes every sub-folder of a folder but the one kept and "packs"
//
// Updates folder layout (vask_update::updates_dir()):
//   <version>/<file>              a release's archive, renamed from its partial file once its
//                                 SHA-256 matched
//   <version>/<file>.part         the bytes received so far
//   <version>/<file stem>.unpacked  the installer's unpacked archive
//   packs/                        reserved; never pruned
//   helper/                       the installer's copy of the command-line program
//   pending.json, last-start-ok   the install hand-over
//   <version>.install.told        notes on versions that went back
//
// Failures of feed and sha256_file are thrown as vask_base::Error with the reason's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"

namespace vask_update::internal {
class ClientCore;
}

namespace vask_update::fetch {

class Source {
 public:
  virtual ~Source() = default;
  // The signed feed document; throws vask_base::Error with the failure text.
  virtual vask_base::Node feed(std::string_view channel, std::string_view platform) const = 0;
  // The older feed document at a full address, or nothing; throws vask_base::Error when the
  // server answered with a refusal ("the update feed answered 404 Not Found").
  virtual std::optional<std::string> legacy(std::string_view url) const = 0;
};

class Client {
 public:
  explicit Client(std::shared_ptr<const internal::ClientCore> core) : core_(std::move(core)) {}
  const internal::ClientCore& core() const { return *core_; }

 private:
  std::shared_ptr<const internal::ClientCore> core_;
};

class Https : public Source {
 public:
  // Reads the installed configuration for the User-Agent.
  static Https with_bases(std::vector<std::string> bases);
  // The same with a client of the caller's (tests bring one that trusts their CA), which then
  // also fetches the older feed.
  Https(std::vector<std::string> bases, Client feed_client);

  vask_base::Node feed(std::string_view channel, std::string_view platform) const override;
  std::optional<std::string> legacy(std::string_view url) const override;

  const std::vector<std::string>& bases() const { return bases_; }

 private:
  Https(std::vector<std::string> bases, Client feed_client, bool older_too);

  std::vector<std::string> bases_;
  Client feed_client_;
  bool older_too_ = true;
};

// Reads the installed configuration for the User-Agent.
Client stall_agent();

struct Fail {
  struct Request { std::string error; };
  struct Status { uint16_t code = 0; };
  struct Mismatch {};
  struct Open { std::string error; };
  struct TooBig {};
  struct Write { std::string error; };
  struct Short { uint64_t got = 0; uint64_t expected = 0; };
  struct Cancelled {};
  std::variant<Request, Status, Mismatch, Open, TooBig, Write, Short, Cancelled> why;

  template <class V>
  bool is() const { return std::holds_alternative<V>(why); }
  template <class V>
  const V& as() const { return std::get<V>(why); }
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Nothing on success; the partial file then holds exactly `expected` bytes. Neither checks the
// SHA-256 nor renames the partial file: the caller does both.
std::optional<Fail> get_resuming(const Client& client, const std::string& url, const std::filesystem::path& partial,
                                 uint64_t expected, const CancelFlag& cancel,
                                 const std::function<void(uint64_t)>& progress);

std::string sha256_file(const std::filesystem::path& path);

void prune_in(const std::filesystem::path& folder, std::string_view keep);

// The operating-system description of the User-Agent ("macOS 14.5").
std::string os_description();

}  // namespace vask_update::fetch
