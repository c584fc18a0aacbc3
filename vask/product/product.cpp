/*
 * Works out where a program's per-user folder lies and reads its environment variables. A request
 * for the folder goes through Product::data_dir to DataDir::resolve, which picks a base folder
 * from the lookup and the platform; the legacy move follows only when the override variable isn't
 * set. When no folder comes out, data_dir_or_temp turns to private_temp_dir, which creates a
 * folder and checks it before giving it back. The only state kept between calls is the once-flag
 * of the legacy move, shared by the whole process.
 */
#include "vask/product/product.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace vask_product {

namespace fs = std::filesystem;

namespace {
// No variable's name holds "=" or NUL; getenv would match the start of another's entry.
const char* getenv_named(std::string_view name) {
  // The length of 2 keeps the NUL in the set; a view made from the bare literal would end before
  // it.
  if (name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return nullptr;
  return std::getenv(std::string(name).c_str());
}
}  // namespace

std::optional<std::string> env_set_nonempty(std::string_view name) {
  const char* v = getenv_named(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

const std::string& FolderNames::on(Platform p) const {
  switch (p) {
    case Platform::MacOs: return mac_os;
    case Platform::Windows: return windows;
    case Platform::Other: break;
  }
  return other;
}

// The override is taken as it is, with no product folder added. Otherwise the result is a base
// plus the platform's folder name: on Other with use_config_home, HOME=/h and the name "demo", it
// is /h/.config/demo.
std::optional<fs::path> DataDir::resolve(Platform platform, const Lookup& lookup) const {
  if (auto v = lookup(override_var)) return fs::path(*v);

  auto first_home = [&]() -> std::optional<std::string> {
    for (const auto& var : home_vars)
      if (auto v = lookup(var)) return v;
    return std::nullopt;
  };
  auto home_or_dot = [&]() -> std::optional<fs::path> {
    if (auto h = first_home()) return fs::path(*h);
    if (dot_fallback) return fs::path(".");
    return std::nullopt;
  };

  fs::path base;
  switch (platform) {
    case Platform::MacOs: {
      auto home = home_or_dot();
      if (!home) return std::nullopt;
      base = *home / "Library" / "Application Support";
      break;
    }
    case Platform::Windows: {
      if (auto appdata = lookup("APPDATA")) {
        base = fs::path(*appdata);
      } else {
        // Without dot_fallback the home variables aren't tried here at all; with it, home itself
        // is the base, with no subfolder.
        if (!dot_fallback) return std::nullopt;
        auto h = first_home();
        base = h ? fs::path(*h) : fs::path(".");
      }
      break;
    }
    case Platform::Other: {
      if (auto xdg = lookup(use_config_home ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME")) {
        base = fs::path(*xdg);
      } else {
        auto home = home_or_dot();
        if (!home) return std::nullopt;
        base = use_config_home ? *home / ".config" : *home / ".local" / "share";
      }
      break;
    }
  }
  return base / folder_names.on(platform);
}

void DataDir::move_legacy(std::string_view legacy, const fs::path& new_path) {
  if (!new_path.has_parent_path()) return;
  const fs::path old = new_path.parent_path() / fs::path(std::string(legacy));
  // Anything at the new path, even a dangling link, means there is nothing to move.
  struct stat st {};
  if (::lstat(new_path.c_str(), &st) == 0) return;
  std::error_code ec;
  // is_directory follows links, so an old link to a folder counts, and rename then moves the link
  // itself. A failed rename leaves the old folder in place.
  if (!fs::is_directory(old, ec)) return;
  fs::rename(old, new_path, ec);
}

void DataDir::move_legacy_once(std::string_view legacy, const fs::path& new_path) {
  // One flag serves all products and paths: the first call uses it up even when it finds nothing
  // to move.
  static std::once_flag once;
  std::call_once(once, [&] { move_legacy(legacy, new_path); });
}

std::optional<fs::path> Product::data_dir(Platform platform, const Lookup& lookup) const {
  auto path = user_dir.resolve(platform, lookup);
  if (!path) return std::nullopt;
  if (lookup(user_dir.override_var)) return path;
  if (user_dir.legacy) DataDir::move_legacy_once(*user_dir.legacy, *path);
  return path;
}

std::optional<fs::path> Product::data_dir() const { return data_dir(kBuildPlatform, env_set_nonempty); }

fs::path Product::data_dir_or_temp() const {
  if (auto d = data_dir()) return *d;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // An error here, such as TMPDIR naming no folder, leads to /tmp.
  if (ec) temp = "/tmp";
  return private_temp_dir(temp, id);
}

std::optional<std::string> Product::env(std::string_view name) const {
  const char* v = getenv_named(env_prefix + std::string(name));
  if (v == nullptr || *v == '\0' || !text::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

fs::path private_temp_dir(const fs::path& temp_root, std::string_view id) {
  const fs::path dir = temp_root / fmt::format("{}-{}", id, static_cast<unsigned long>(geteuid()));
  auto refuse = [&](std::string_view why) {
    return vask_base::Error::format("the fallback folder {} {}", text::utf8_lossy(dir.native()), why);
  };
  // EEXIST is let through because the folder stays from one run to the next; anything else that
  // holds the name is caught by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw vask_base::Error({fmt::format("creating {}", text::utf8_lossy(dir.native())), vask_base::io_error(errno)});
  // Check what is there through a descriptor that can't be a symlink, so the checks and
  // the folder are the same object.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) throw refuse("is not a folder");
    throw vask_base::Error({fmt::format("opening {}", text::utf8_lossy(dir.native())), vask_base::io_error(errno)});
  }
  struct stat st {};
  const int r = ::fstat(fd, &st);
  // close may change errno, so it is saved first.
  const int err = errno;
  ::close(fd);
  if (r != 0) throw vask_base::Error({fmt::format("checking {}", text::utf8_lossy(dir.native())), vask_base::io_error(err)});
  if (st.st_uid != geteuid()) throw refuse("belongs to another user");
  // 077 covers the group and other bits: 0755 & 077 is 055 and refused, while 0700 gives 0.
  if ((st.st_mode & 077) != 0) throw refuse("is open to other users");
  return dir;
}

}  // namespace vask_product
