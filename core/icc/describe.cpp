/*
 * Judges and rewrites ICC profiles held as plain bytes. Checking a path goes in stages, each with
 * its own error: the file is read, opened, tested for CMYK, then put through a real `Lcms` build,
 * and the description is returned. Replacing a description encodes the raw tag by hand, in the
 * layout the profile's version calls for, and saves the profile to new bytes. Each call opens its
 * own handle and closes it on return.
 */
#include "core/icc/describe.hpp"

#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <memory>

#include "core/icc/lcms.hpp"
#include "core/icc/profile.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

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

std::string english_description(cmsHPROFILE p) { return description(p).value_or(""); }

}  // namespace

std::string describe_profile(std::span<const uint8_t> bytes) {
  const Profile p = open(bytes);
  if (!p) return "unnamed profile";
  std::string d = english_description(p.get());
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
      // Saved first, because `close` may overwrite `errno`.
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
  const std::string shown = vask_product::text::utf8_lossy(path.native());  // messages are UTF-8 text
  if (bytes.empty()) throw vask_base::Error::format("{} is empty, not an ICC profile", shown);
  const Profile p = open(bytes);
  if (!p) throw vask_base::Error::format("{} isn't an ICC profile, or it is damaged", shown);
  // Tested before the transforms are built, so that an RGB profile is named as one; `Lcms` would
  // refuse it too, but the catch below would report unreadable colour tables.
  const uint32_t space = color_space(bytes);
  if (space != cmsSigCmykData)
    throw vask_base::Error::format("{} ({}) is {}, not a CMYK profile: the printer can't print through it", shown,
                                   describe_profile(bytes), color_space_words(space));
  // Usable means the RIP can build its transforms through it, as it does for a print.
  try {
    const Lcms lcms(bytes, std::nullopt, config::Intent::Perceptual, true);
    // The constructor builds only the transform out of the profile, to sRGB; this call builds the
    // one into it, from the default sRGB input. The row is thrown away.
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
  // If ICU can't make the transliterator, `text` keeps the input and the loop below still brings
  // it down to ASCII: "Café" becomes "Caf?".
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
      // Only a character's first byte gets here; continuation bytes (10xxxxxx) are dropped. An "é"
      // left as C3 A9 gives one "?" for C3 and nothing for A9.
      out += '?';
    }
  }
  return out;
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  // ICC numbers are big-endian: 0x1234 goes out as 12 34, and bits above the low 16 are dropped.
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
  // The count takes in the closing NUL: "Café ü" is written as "Cafe u", so 7.
  put32(out, static_cast<uint32_t>(ascii.size() + 1));
  out.insert(out.end(), ascii.begin(), ascii.end());
  out.push_back(0);
  put32(out, 0);  // Unicode language code
  // Counted in 16-bit units with the NUL, not in bytes: 7 for "Café ü", followed by 14 bytes.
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
  // In bytes here, and with no NUL: 12 for "Café ü".
  put32(out, static_cast<uint32_t>(wide.size() * 2));
  // 8 bytes of signature and reserved zeros, 8 of counts, then the 12-byte record: the text begins
  // at 28.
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
  // The encoded version has the major number in its top byte: 4.3 is 0x4300000 and takes `mluc`,
  // 2.4 is 0x2400000 and takes `desc`.
  const std::vector<uint8_t> tag =
      cmsGetEncodedICCversion(p.get()) >= 0x4000000 ? multi_localized(utf8) : text_description(utf8);
  cmsUInt32Number size = 0;
  // The order matters: the ID is a hash over the profile, so the new tag has to be in place first,
  // and the ID has to be set before the bytes are saved. The null buffer asks for the size alone.
  if (!cmsWriteRawTag(p.get(), cmsSigProfileDescriptionTag, tag.data(), static_cast<cmsUInt32Number>(tag.size())) ||
      !cmsMD5computeID(p.get()) || !cmsSaveProfileToMem(p.get(), nullptr, &size))
    throw vask_base::Error("couldn't write the profile's description");
  std::vector<uint8_t> out(size);
  if (!cmsSaveProfileToMem(p.get(), out.data(), &size)) throw vask_base::Error("couldn't write the profile's description");
  out.resize(size);
  return out;
}

}  // namespace corvel_core::icc
