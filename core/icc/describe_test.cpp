#include "core/icc/describe.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/icc/test_profiles.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::icc {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;

void put(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string error_of(const fs::path& p) {
  try {
    return "ok: " + check_output_profile(p);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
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
    EXPECT_EQ(error_of(p), c.expected.starts_with("ok") ? c.expected : p.string() + c.expected) << c.file;
  }
  // A profile cut short opens, but nothing can be printed through it.
  EXPECT_EQ(error_of(dir / "cut.icc"), (dir / "cut.icc").string() +
                                          " (unnamed profile) is a CMYK profile whose colour tables can't be read "
                                          "(damaged or cut short): nothing can be printed through it");
  EXPECT_EQ(error_of(dir / "missing.icc"), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvel_core::icc
