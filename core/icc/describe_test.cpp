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
  EXPECT_EQ(error_of(dir / "cmyk.icc"), "ok: Film CMYK");
  EXPECT_EQ(error_of(dir / "rgb.icc"), (dir / "rgb.icc").string() + " is not a CMYK profile");
  EXPECT_EQ(error_of(dir / "empty.icc"), "bad ICC profile: Requested data is empty or does not exist.");
  EXPECT_EQ(error_of(dir / "junk.icc"),
            "bad ICC profile: Could not create the object.\nThe reason is not known, but it's usually caused by "
            "wrong input parameters.");
  EXPECT_EQ(error_of(dir / "missing.icc"), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvel_core::icc
