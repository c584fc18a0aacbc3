#include "core/icc/describe.hpp"

#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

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

std::string utf8_of(const std::vector<wchar_t>& w) {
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

// The Unicode part of a version 2 description (textDescriptionType), read from the tag's
// bytes: this Little CMS reads only its ASCII form.
std::optional<std::string> v2_unicode_description(cmsHPROFILE p) {
  const cmsInt32Number n = cmsReadRawTag(p, cmsSigProfileDescriptionTag, nullptr, 0);
  if (n < 12) return std::nullopt;
  std::vector<uint8_t> tag(static_cast<size_t>(n));
  if (cmsReadRawTag(p, cmsSigProfileDescriptionTag, tag.data(), static_cast<cmsUInt32Number>(tag.size())) !=
      static_cast<cmsUInt32Number>(n))
    return std::nullopt;
  const auto u32 = [&](size_t at) {
    return (uint32_t{tag[at]} << 24) | (uint32_t{tag[at + 1]} << 16) | (uint32_t{tag[at + 2]} << 8) | tag[at + 3];
  };
  if (std::memcmp(tag.data(), "desc", 4) != 0) return std::nullopt;
  const uint64_t unicode = 12 + uint64_t{u32(8)};  // past the ASCII part
  if (unicode + 8 > tag.size()) return std::nullopt;
  const uint64_t count = u32(static_cast<size_t>(unicode) + 4);
  if (count == 0 || unicode + 8 + count * 2 > tag.size()) return std::nullopt;
  std::vector<wchar_t> w;
  for (uint64_t k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(unicode + 8 + k * 2);
    uint32_t c = (uint32_t{tag[at]} << 8) | tag[at + 1];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < count) {  // a surrogate pair
      const uint32_t low = (uint32_t{tag[at + 2]} << 8) | tag[at + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    w.push_back(static_cast<wchar_t>(c));
  }
  std::string out = utf8_of(w);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string english_description(cmsHPROFILE p) {
  if (std::optional<std::string> unicode = v2_unicode_description(p)) return *unicode;
  const cmsUInt32Number n = cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", nullptr, 0);
  if (n < sizeof(wchar_t)) return {};
  std::vector<wchar_t> w(n / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", w.data(), n);
  return utf8_of(w);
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

std::string ascii_form(std::string_view utf8) {
  std::string text(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> latin(
      icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
  if (U_SUCCESS(status) && latin) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    latin->transliterate(u);
    text.clear();
    u.toUTF8String(text);
  }
  // What is left outside ASCII: one "?" a character.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// UTF-16 code units of UTF-8 text (ill-formed bytes as U+FFFD).
std::vector<uint16_t> utf16(std::string_view utf8) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::vector<uint16_t> out(static_cast<size_t>(u.length()));
  for (int32_t i = 0; i < u.length(); ++i) out[static_cast<size_t>(i)] = u.charAt(i);
  return out;
}

// A version 2 textDescriptionType: the ASCII form, then the Unicode text, then an empty
// ScriptCode part of its fixed 67 bytes.
std::vector<uint8_t> text_description(std::string_view utf8) {
  const std::string ascii = ascii_form(utf8);
  const std::vector<uint16_t> wide = utf16(utf8);
  std::vector<uint8_t> out{'d', 'e', 's', 'c', 0, 0, 0, 0};
  put32(out, static_cast<uint32_t>(ascii.size() + 1));
  out.insert(out.end(), ascii.begin(), ascii.end());
  out.push_back(0);
  put32(out, 0);  // Unicode language code
  put32(out, static_cast<uint32_t>(wide.size() + 1));
  for (const uint16_t w : wide) put16(out, w);
  put16(out, 0);
  put16(out, 0);  // ScriptCode code, count, and its 67 bytes
  out.push_back(0);
  out.insert(out.end(), 67, 0);
  return out;
}

// A version 4 multiLocalizedUnicodeType with one record, English (US).
std::vector<uint8_t> multi_localized(std::string_view utf8) {
  const std::vector<uint16_t> wide = utf16(utf8);
  std::vector<uint8_t> out{'m', 'l', 'u', 'c', 0, 0, 0, 0};
  put32(out, 1);   // records
  put32(out, 12);  // record size
  put16(out, ('e' << 8) | 'n');
  put16(out, ('U' << 8) | 'S');
  put32(out, static_cast<uint32_t>(wide.size() * 2));
  put32(out, 28);  // offset of the text from the tag's start
  for (const uint16_t w : wide) put16(out, w);
  return out;
}

}  // namespace

std::vector<uint8_t> with_description(std::span<const uint8_t> profile, std::string_view utf8) {
  const Profile p = open(profile);
  if (!p)
    throw vask_base::Error::format("bad ICC profile: {}", profile.empty() ? "Requested data is empty or does not exist."
                                                                          : "Could not create the object.");
  const std::vector<uint8_t> tag =
      cmsGetEncodedICCversion(p.get()) >= 0x4000000 ? multi_localized(utf8) : text_description(utf8);
  cmsUInt32Number size = 0;
  if (!cmsWriteRawTag(p.get(), cmsSigProfileDescriptionTag, tag.data(), static_cast<cmsUInt32Number>(tag.size())) ||
      !cmsMD5computeID(p.get()) || !cmsSaveProfileToMem(p.get(), nullptr, &size))
    throw vask_base::Error("couldn't write the profile's description");
  std::vector<uint8_t> out(size);
  if (!cmsSaveProfileToMem(p.get(), out.data(), &size)) throw vask_base::Error("couldn't write the profile's description");
  out.resize(size);
  return out;
}

}  // namespace corvel_core::icc
