#include "core/icc/describe.hpp"

#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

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

std::string description(cmsHPROFILE p) {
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
  std::string d = description(p.get());
  return d.empty() ? "unnamed profile" : d;
}

std::vector<uint8_t> read_profile_bytes(const std::filesystem::path& path) {
  const int fd = vask_base::open_regular(path);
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
  if (bytes.empty())
    throw vask_base::Error::format("bad ICC profile: {}", "Requested data is empty or does not exist.");
  const Profile p = open(bytes);
  if (!p)
    throw vask_base::Error::format("bad ICC profile: {}",
                                   "Could not create the object.\nThe reason is not known, but it's usually caused "
                                   "by wrong input parameters.");
  if (cmsGetColorSpace(p.get()) != cmsSigCmykData)
    throw vask_base::Error::format("{} is not a CMYK profile", path.string());
  return describe_profile(bytes);
}

}  // namespace corvel_core::icc
