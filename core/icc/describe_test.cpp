/*
 * Runs the description functions on profiles built in memory and on files in a temporary
 * directory. The helpers turn a thrown error into its text, so that successes and failures are
 * compared as plain strings. The last test replaces a profile's description and reads the result
 * back both through `describe_profile` and through Little CMS directly.
 */
#include "core/icc/describe.hpp"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "core/icc/test_profiles.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::icc {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;

void put(const fs::path& p, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a test reads it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string error_of(const fs::path& p) {
  try {
    // The prefix keeps a returned description from passing for an error message.
    return "ok: " + check_output_profile(p);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
}

std::string error_of_bytes(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "ok";
}

TEST(DescribeProfile, DescriptionsAndUnnamed) {
  EXPECT_EQ(describe_profile(testing::cmyk_output_profile("Film CMYK")), "Film CMYK");
  EXPECT_EQ(describe_profile(testing::cmyk_output_profile(std::nullopt)), "unnamed profile");
  EXPECT_EQ(describe_profile({}), "unnamed profile");
  const std::vector<uint8_t> junk(300, 7);
  EXPECT_EQ(describe_profile(junk), "unnamed profile");
}

TEST(CheckOutputProfile, CmykOnly) {
  TempDir dir;
  put(dir / "cmyk.icc", testing::cmyk_output_profile("Film CMYK"));
  put(dir / "rgb.icc", testing::rgb_profile("My RGB", false, 2.2));
  put(dir / "empty.icc", {});
  put(dir / "junk.icc", std::vector<uint8_t>(300, 7));
  std::vector<uint8_t> cut = testing::cmyk_output_profile("Cut CMYK");
  // Half the bytes still hold the 128-byte header with its colour space, so this one should get
  // past the CMYK check and fail on its tables.
  cut.resize(cut.size() / 2);
  put(dir / "cut.icc", cut);
  put(dir / "hostname", {'h', 'o', 's', 't', '\n'});
  put(dir / "grey.icc", testing::gray_profile("Grey"));
  const struct {
    const char* file;
    std::string expected;
  } cases[] = {
      {"cmyk.icc", "ok: Film CMYK"},
      {"rgb.icc", " (My RGB) is an RGB profile, not a CMYK profile: the printer can't print through it"},
      {"grey.icc", " (Grey) is a grey profile, not a CMYK profile: the printer can't print through it"},
      {"empty.icc", " is empty, not an ICC profile"},
      {"junk.icc", " isn't an ICC profile, or it is damaged"},
      {"hostname", " isn't an ICC profile, or it is damaged"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.file;
    // Messages open with the file's full path, which is known only at run time; the "ok" row has
    // none and is compared whole.
    EXPECT_EQ(error_of(p), c.expected.starts_with("ok") ? c.expected : p.string() + c.expected) << c.file;
  }
  // A profile cut short opens, but nothing can be printed through it.
  EXPECT_EQ(error_of(dir / "cut.icc"), (dir / "cut.icc").string() +
                                          " (unnamed profile) is a CMYK profile whose colour tables can't be read "
                                          "(damaged or cut short): nothing can be printed through it");
  // The system's message alone, since reading fails before the path is put into any text.
  EXPECT_EQ(error_of(dir / "missing.icc"), "No such file or directory (os error 2)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  put(dir / "caf\xe9.icc", {});
  EXPECT_EQ(error_of(dir / "caf\xe9.icc"), (dir / "caf\uFFFD.icc").string() + " is empty, not an ICC profile");
}

TEST(AsciiForm, Transliterates) {
  std::string long_e;
  for (int k = 0; k < 300; ++k) long_e += "é";
  const struct {
    std::string in, out;
  } cases[] = {
      {"DTF film (corvel)", "DTF film (corvel)"},
      {"Café ü", "Cafe u"},
      {long_e, std::string(300, 'e')},
      {"Straße «Ø»", "Strasse <<O>>"},
      {"Пленка", "Plenka"},
      {"\xff bad", "? bad"},
  };
  // An ill-formed byte turns into U+FFFD on the way in, which has no Latin form, so FF ends as one
  // "?".
  for (const auto& c : cases) EXPECT_EQ(ascii_form(c.in), c.out) << c.in;
}

// The description in Unicode where the format has it, and the ASCII form in a version 2
// profile's ASCII field; everything else in the profile kept.
TEST(WithDescription, UnicodeAndAsciiBySide) {
  std::string long_e;
  for (int k = 0; k < 300; ++k) long_e += "é";
  for (const double version : {2.4, 4.3}) {
    std::vector<uint8_t> base = testing::cmyk_output_profile("Old");
    // Only the older case needs work: the profile is given version 2.4 and saved again, first with
    // a null buffer to learn the size.
    if (version < 4) {
      cmsHPROFILE h = cmsOpenProfileFromMem(base.data(), static_cast<cmsUInt32Number>(base.size()));
      cmsSetProfileVersion(h, version);
      cmsUInt32Number n = 0;
      cmsSaveProfileToMem(h, nullptr, &n);
      base.resize(n);
      cmsSaveProfileToMem(h, base.data(), &n);
      cmsCloseProfile(h);
    }
    for (const std::string& text : {std::string("Café ü"), long_e, std::string("Plain")}) {
      SCOPED_TRACE(fmt::format("v{} {}", version, text));
      const std::vector<uint8_t> made = with_description(base, text);
      // For version 2 too this expects the accented text, which the tag's ASCII part can't hold.
      EXPECT_EQ(describe_profile(made), text);
      cmsHPROFILE h = cmsOpenProfileFromMem(made.data(), static_cast<cmsUInt32Number>(made.size()));
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(cmsGetColorSpace(h), cmsSigCmykData);
      // Stands for the rest of the profile: a table used on the way into CMYK must survive the
      // rewrite.
      EXPECT_TRUE(cmsIsTag(h, cmsSigBToA0Tag));
      EXPECT_EQ(cmsGetEncodedICCversion(h) >= 0x4000000, version >= 4);
      if (version < 4) {
        std::string ascii(2000, '\0');
        // The returned length counts the closing NUL; comparing through `c_str()` leaves it out.
        // The longest text needs 301 of the 2000 bytes.
        ascii.resize(cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", ascii.data(),
                                            static_cast<cmsUInt32Number>(ascii.size())));
        EXPECT_EQ(ascii.c_str(), ascii_form(text));
      }
      cmsCloseProfile(h);
    }
  }
  EXPECT_EQ(error_of_bytes([] { with_description({}, "x"); }), "bad ICC profile: Requested data is empty or does not exist.");
}

}  // namespace
}  // namespace corvel_core::icc
