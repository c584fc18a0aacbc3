/*
 * Supplies what the update tests share: signed feed entries, temporary folders, file access, one
 * installed configuration, and ways to run code in another process. Signer derives its key from a
 * text, so feeds can be signed the same way in every run. env() ties the pieces together once per
 * process: it starts the loopback server, puts its port and the signers' public keys into the
 * configuration, and installs that. The process helpers wait for their child before they return.
 */
#include "vask/update/internal/test_support.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>
#include <errno.h>
#include <grp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "vask/product/tavelon.hpp"

namespace vask_update::testing {

// The SHA-256 of the text serves as the 32-byte private seed, so equal texts give equal keys.
Signer::Signer(std::string_view seed_text) {
  uint8_t digest[32];
  SHA256(reinterpret_cast<const unsigned char*>(seed_text.data()), seed_text.size(), digest);
  std::copy(std::begin(digest), std::end(digest), seed_.begin());
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size());
  size_t len = public_.size();
  if (!key || EVP_PKEY_get_raw_public_key(key, public_.data(), &len) != 1) throw std::runtime_error("ed25519 key");
  EVP_PKEY_free(key);
}

std::array<uint8_t, 64> Signer::sign(std::string_view message) const {
  std::array<uint8_t, 64> sig{};
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing and signs the message in one
  // call.
  const bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("ed25519 sign");
  return sig;
}

// The signature covers the encoded text, not the JSON behind it. Its 64 bytes become 86 characters
// after the dot.
std::string Signer::entry(std::string_view payload_json) const {
  const std::string payload = b64url(payload_json);
  const auto sig = sign(payload);
  return payload + "." + b64url(sig.data(), sig.size());
}

std::string b64url(const void* data, size_t size) {
  // The length sodium gives includes the closing NUL: 3 bytes need 4 characters and so a buffer of
  // 5. The resize below cuts that NUL off.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the folder's real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vask-update-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all doesn't throw on a failed removal, which in a destructor would
  // end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("writing " + path.string());
}

// A file that can't be opened reads as empty text, not as an error.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order of the statics matters: the configuration needs the server's port and both public
// keys, and the last one installs it exactly once, on the first call.
const Env& env() {
  static LoopbackServer server;
  static const Signer signer("test key t1");
  static const Signer other("test key t2");
  static const Config config{
      .product = vask_product::tavelon(),
      .keys = {Key{"t1", signer.public_key()}, Key{"t2", other.public_key()}},
      .download_site = server.url("/download/"),
      .download_page = "https://downloads.example.test:8443/download",
      .bundle_id = "app.tavelon",
      .bundle_name = "Tavelon.app",
      .updates_folder = "updates",
      .servers = {"https://updates.example.test", "https://backup.example.test"},
      .server_variable = "VASK_UPDATE_TEST_SERVER",
      .channel_variable = "VASK_UPDATE_TEST_CHANNEL",
      .legacy = LegacyFeed{.feed_url = server.url("/updates.json"),
                           .feed_variable = "VASK_UPDATE_TEST_FEED",
                           .keys = {Key{"k1", signer.public_key()}}},
  };
  static const Env e = [] {
    install(config);
    return Env{server, config, signer, other};
  }();
  return e;
}

std::string run_program(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& envp) {
  std::vector<std::string> args = argv, envs;
  if (envp) envs = *envp;
  // posix_spawn wants arrays of writable strings closed by a null pointer; they point into the
  // copies above, which must outlive the call.
  std::vector<char*> raw_args, raw_envs;
  for (auto& a : args) raw_args.push_back(a.data());
  raw_args.push_back(nullptr);
  for (auto& e : envs) raw_envs.push_back(e.data());
  raw_envs.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, raw_args[0], &actions, nullptr, raw_args.data(), envp ? raw_envs.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held its own write end, the read loop would never see the end of the output.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  // Tested only now so that the pipe is closed on this path too.
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
  // The child is reaped, but its exit status is not reported.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

std::optional<int> as_unprivileged(const std::function<int()>& body) {
  constexpr int kCouldNotDrop = 125;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // The user changes last, because after setuid the process no longer has the right to change
    // its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(kCouldNotDrop);
    // Stays 124 when `body` throws.
    int rc = 124;
    try {
      rc = body();
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid");
  // A child ended by a signal gives 128 plus its number, so signal 11 gives 139.
  if (!WIFEXITED(status)) return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == kCouldNotDrop) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace vask_update::testing
