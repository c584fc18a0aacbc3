#include "core/icc/describe.hpp"

#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/icc/lcms.hpp"
#include "core/icc/profile.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::icc {
namespace {

struct Closer {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, Closer>;

Profile open(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Profile();
  return Profile(cmsOpenProfileFromMemTHR(nullptr, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

std::string english_description(cmsHPROFILE p) {
  const cmsUInt32Number n = cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", nullptr, 0);
  if (n < sizeof(wchar_t)) return {};
  std::vector<wchar_t> w(n / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", w.data(), n);
  std::string out;
  for (wchar_t c : w) {
    if (c == L'\0') break;
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x110000) {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string describe_profile(std::span<const uint8_t> bytes) {
  const Profile p = open(bytes);
  if (!p) return "unnamed profile";
  std::string d = english_description(p.get());
  return d.empty() ? "unnamed profile" : d;
}

std::vector<uint8_t> read_profile_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw vask_base::os_error(errno);
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw vask_base::os_error(e);
    }
    if (k == 0) break;
    out.insert(out.end(), buf, buf + k);
  }
  ::close(fd);
  return out;
}

std::string check_output_profile(const std::filesystem::path& path) {
  const auto bytes = read_profile_bytes(path);
  const std::string shown = path.string();
  if (bytes.empty()) throw vask_base::Error::format("{} is empty, not an ICC profile", shown);
  const Profile p = open(bytes);
  if (!p) throw vask_base::Error::format("{} isn't an ICC profile, or it is damaged", shown);
  const uint32_t space = color_space(bytes);
  if (space != cmsSigCmykData)
    throw vask_base::Error::format("{} ({}) is {}, not a CMYK profile: the printer can't print through it", shown,
                                   describe_profile(bytes), color_space_words(space));
  // Usable means the RIP can build its transforms through it, as it does for a print.
  try {
    const Lcms lcms(bytes, std::nullopt, config::Intent::Perceptual, true);
    lcms.source(std::nullopt, false);
  } catch (const vask_base::Error&) {
    throw vask_base::Error::format(
        "{} ({}) is a CMYK profile whose colour tables can't be read (damaged or cut short): nothing can be printed "
        "through it",
        shown, describe_profile(bytes));
  }
  return describe_profile(bytes);
}

}  // namespace corvel_core::icc
