#include "vask/update/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/record.hpp"
#include "vask/product/atomic.hpp"
#include "vask/update/config.hpp"

namespace vask_update::internal {
// The file as read: a key that is missing stays unset and takes the configured default.
struct SettingsFile {
  std::optional<bool> auto_check;
  std::optional<bool> auto_download;
  std::optional<bool> install_on_quit;
};
}  // namespace vask_update::internal

namespace {

// Unlike an ordinary optional field, null is not "missing" here: only true or false reads.
template <class T>
auto strict_bool(std::optional<bool> T::*member) {
  return [member](const vask_base::Node& n, T& t, const vask_base::Reader& r) {
    bool v = false;
    vask_base::Codec<bool>::read(n, v, r);
    t.*member = v;
  };
}

}  // namespace

template <>
struct vask_base::Record<vask_update::internal::SettingsFile> {
  using T = vask_update::internal::SettingsFile;
  static constexpr std::string_view name = "Settings";
  static void fields(Fields<T>& f) {
    const auto write = [](const T&) { return Node(); };  // never written in this form
    f.custom("auto_check", false, strict_bool(&T::auto_check), write);
    f.custom("auto_download", false, strict_bool(&T::auto_download), write);
    f.custom("install_on_quit", false, strict_bool(&T::install_on_quit), write);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<vask_update::Settings> {
  using T = vask_update::Settings;
  static constexpr std::string_view name = "Settings";
  static void fields(Fields<T>& f) {
    f.req("auto_check", &T::auto_check);
    f.req("auto_download", &T::auto_download);
    f.req("install_on_quit", &T::install_on_quit);
  }
};

namespace vask_update {
namespace {
constexpr const char* kFile = "update-settings.json";
constexpr const char* kTemp = "update-settings.json.tmp";
}

Settings Settings::defaults() {
  const Config& c = installed();
  return Settings{c.default_auto_check, c.default_auto_download, c.default_install_on_quit};
}

Settings Settings::load(const std::filesystem::path& user_dir) {
  std::string text;
  try {
    text = vask_base::read_file(user_dir / kFile);
  } catch (const vask_base::Error&) {
    return defaults();
  }
  return parse(text);
}

Settings Settings::parse(std::string_view text) {
  Settings s = defaults();
  try {
    const auto file = vask_base::from_json<internal::SettingsFile>(text);
    s.auto_check = file.auto_check.value_or(s.auto_check);
    s.auto_download = file.auto_download.value_or(s.auto_download);
    s.install_on_quit = file.install_on_quit.value_or(s.install_on_quit);
  } catch (const vask_base::Error&) {
    return defaults();
  }
  return s;
}

void Settings::save(const std::filesystem::path& user_dir) const {
  std::error_code ec;
  std::filesystem::create_directories(user_dir, ec);
  if (ec) throw vask_base::os_error(ec.value());
  // One fixed temporary name, created or emptied, so a stray one of an interrupted save is
  // taken up by the next. Never written through a link (the user folder may lie in the shared
  // temporary folder), nor waited on when something else holds the name.
  const std::filesystem::path temp = user_dir / kTemp;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) throw vask_base::os_error(errno);
  const std::string text = settings_json(*this);
  std::string_view left = text;
  int err = 0;
  while (!left.empty() && err == 0) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    else left.remove_prefix(static_cast<size_t>(n));
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) throw vask_base::os_error(err);
  if (::rename(temp.c_str(), (user_dir / kFile).c_str()) != 0) throw vask_base::os_error(errno);
  vask_product::sync_folder(user_dir);
}

std::string settings_json(const Settings& settings) { return vask_base::to_json(settings); }

}  // namespace vask_update
