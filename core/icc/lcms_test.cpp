/*
 * Checks the converter, its transform cache and the profile helpers on profiles made in memory.
 * Colour tests compare converted bytes with bounds or with the result of another converter, since
 * exact inks depend on the profile's tables; error tests compare whole messages. The cache tests
 * look at row pointers to see sharing, force the hashes to collide to see that profiles stay
 * apart, and run conversions and lookups from eight threads.
 */
#include "core/icc/lcms.hpp"

#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <array>
#include <thread>
#include <vector>

#include "core/icc/profile.hpp"
#include "core/icc/test_profiles.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::icc {
namespace {

using config::Intent;
using Profile = std::vector<uint8_t>;

const std::string kCreateText =
    "Could not create the object.\nThe reason is not known, but it's usually caused by wrong input "
    "parameters.";
const std::string kEmptyText = "Requested data is empty or does not exist.";

// Made once: building the lookup tables takes a few milliseconds each.
const Profile& film() {
  static const Profile p = testing::cmyk_output_profile("Film CMYK");
  return p;
}
const Profile& wide() {
  static const Profile p = testing::rgb_profile("Wide gamut", true);
  return p;
}

// The text "(no error)" makes a call that wrongly succeeds fail the comparison. Other exception
// types aren't caught here and fail the test.
std::string error_of(auto&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

// A row of RGBA test colours: a grey ramp and saturated colours.
std::vector<uint8_t> rgba_row(size_t pixels) {
  std::vector<uint8_t> row;
  for (size_t i = 0; i < pixels; ++i) {
    // 37 is odd, so the values run through all 256 before repeating. Pixel 1 is (37, 218, 18,
    // 255).
    const auto v = static_cast<uint8_t>(i * 37 % 256);
    row.insert(row.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 255});
  }
  return row;
}

std::vector<uint8_t> convert(const color::RowConvert& row, const std::vector<uint8_t>& src, size_t in_px) {
  // Output is four bytes a pixel whatever the input: 10 bytes of five-byte CMYKA make 8.
  std::vector<uint8_t> dst(src.size() / in_px * 4, 0);
  row.convert(src, dst);
  return dst;
}

TEST(Lcms, RefusesOutputProfilesThatAreNotCmyk) {
  struct Case {
    Profile output;
    std::string message;
  };
  const Case cases[] = {
      {{}, "bad output profile: " + kEmptyText},
      {Profile(200, 0x41), "bad output profile: " + kCreateText},
      {testing::rgb_profile("Display", false), "the output profile is an RGB profile; the printer needs a CMYK profile"},
      {testing::gray_profile("Grey"), "the output profile is a grey profile; the printer needs a CMYK profile"},
      {testing::lab_profile(), "the output profile is a Lab profile; the printer needs a CMYK profile"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { Lcms(c.output, std::nullopt, Intent::Perceptual, true); }), c.message);
}

TEST(Lcms, DescribesProfileAndIntent) {
  struct Case {
    Intent intent;
    std::string text;
  };
  const Case cases[] = {
      {Intent::Perceptual, "ICC: Film CMYK (Perceptual)"},
      {Intent::RelativeColorimetric, "ICC: Film CMYK (RelativeColorimetric)"},
      {Intent::Saturation, "ICC: Film CMYK (Saturation)"},
      {Intent::AbsoluteColorimetric, "ICC: Film CMYK (AbsoluteColorimetric)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lcms(film(), std::nullopt, c.intent, true).describe(), c.text);
  // A profile without a description is accepted and leaves a gap: two spaces after the colon.
  const Lcms nameless(testing::cmyk_output_profile(std::nullopt), std::nullopt, Intent::Perceptual, true);
  EXPECT_EQ(nameless.describe(), "ICC:  (Perceptual)");
}

TEST(Lcms, SourceErrors) {
  const Lcms lcms(film(), std::nullopt, Intent::Perceptual, true);
  const Profile gray = testing::gray_profile("Grey");
  const Profile garbage(300, 7);
  const Profile empty;
  // A colour space no ICC version names, written into a good profile's header.
  Profile odd = srgb_bytes();
  // Bytes 16 to 19 of the header name the colour space. 'Q' is 0x51, hence the 0x51515151 expected
  // below; the profile still opens, so the check after opening is what refuses it.
  odd[16] = 'Q', odd[17] = 'Q', odd[18] = 'Q', odd[19] = 'Q';
  struct Case {
    const Profile* profile;
    bool cmyk;
    std::string message;
  };
  const Case cases[] = {
      {&gray, true, "embedded profile is GrayData but the pixels are CMYK"},
      {&gray, false, "embedded profile is GrayData but the pixels are RGB"},
      {&film(), false, "embedded profile is CmykData but the pixels are RGB"},
      {&wide(), true, "embedded profile is RgbData but the pixels are CMYK"},
      {&empty, false, "bad ICC profile: " + kEmptyText},
      {&garbage, true, "bad ICC profile: " + kCreateText},
      {&odd, false, "embedded profile is 0x51515151 but the pixels are RGB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { lcms.source(color::Bytes(*c.profile), c.cmyk); }), c.message);

  // The same words when the default RGB profile is the wrong kind.
  const Lcms grey_default(film(), gray, Intent::Perceptual, true);
  EXPECT_EQ(error_of([&] { grey_default.source(std::nullopt, false); }),
            "embedded profile is GrayData but the pixels are RGB");
}

TEST(Lcms, CmykWithoutProfileKeepsItsInks) {
  const Lcms lcms(film(), std::nullopt, Intent::Perceptual, true);
  const std::vector<uint8_t> src = {10, 20, 30, 40, 255, 0, 0, 0, 200, 0};
  // The fifth byte of each pixel, alpha, is dropped and doesn't scale the inks: the second pixel
  // has alpha 0 and keeps its K of 200.
  EXPECT_EQ(convert(*lcms.source(std::nullopt, true), src, 5), (std::vector<uint8_t>{10, 20, 30, 40, 0, 0, 0, 200}));
}

TEST(Lcms, ConvertsIntoTheOutputProfile) {
  const Lcms lcms(film(), std::nullopt, Intent::RelativeColorimetric, true);
  const auto row = lcms.source(std::nullopt, false);
  // White, black, and cyan with alpha 0: the cyan bounds below hold only if alpha leaves the inks
  // alone.
  const std::vector<uint8_t> src = {255, 255, 255, 255, 0, 0, 0, 255, 0, 255, 255, 0};
  const std::vector<uint8_t> out = convert(*row, src, 4);
  for (int c = 0; c < 4; ++c) EXPECT_LE(out[c], 3) << "white needs no ink, channel " << c;
  // Pixel 1 takes bytes 4 to 7 in C, M, Y, K order, so 7 is its K; pixel 2 starts at 8 with C,
  // then M at 9.
  EXPECT_GE(out[7], 200) << "black is mostly K";
  EXPECT_GE(out[8], 200) << "cyan is mostly C";
  EXPECT_LE(out[9], 40);

  // CMYK artwork with the output profile embedded comes back close to its own inks.
  const auto same = lcms.source(color::Bytes(film()), true);
  const std::vector<uint8_t> inks = {200, 30, 0, 0, 255};
  const std::vector<uint8_t> back = convert(*same, inks, 5);
  // Going through the profile and back is lossy, so C and M may each differ by 12.
  EXPECT_NEAR(back[0], 200, 12);
  EXPECT_NEAR(back[1], 30, 12);

  std::vector<uint8_t> proof(6, 0);
  lcms.proof(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 255}, proof);
  for (int c = 0; c < 3; ++c) EXPECT_GE(proof[c], 250) << "paper proofs white";
  for (int c = 3; c < 6; ++c) EXPECT_LE(proof[c], 40) << "full black proofs dark";
}

TEST(Lcms, ByteIdenticalProfilesShareOneTransform) {
  const Lcms lcms(film(), std::nullopt, Intent::Perceptual, true);
  const Profile a = wide();
  const Profile b = wide();  // another buffer, the same bytes
  const auto first = lcms.source(color::Bytes(a), false);
  // Comparing the pointers proves that the row is shared; equal colours would also come from a
  // second transform.
  EXPECT_EQ(lcms.source(color::Bytes(b), false), first);
  EXPECT_NE(lcms.source(std::nullopt, false), first);  // the default sRGB profile: another one
  EXPECT_EQ(lcms.source(std::nullopt, false), lcms.source(std::nullopt, false));
}

// Every key the same 64-bit value: a lookup must still tell the profiles apart by their bytes.
uint64_t colliding(color::Bytes) noexcept { return 42; }

TEST(Lcms, HashCollisionNeverGivesAnotherProfilesColours) {
  const Lcms honest(film(), std::nullopt, Intent::Perceptual, true);
  // With the default hash replaced, each RGB request to this converter has the key (42, false).
  const Lcms colliding_cache(film(), std::nullopt, Intent::Perceptual, true, colliding);
  const Profile display = testing::rgb_profile("Display", false, 1.0);
  const std::vector<uint8_t> src = rgba_row(64);

  const auto want_wide = convert(*honest.source(color::Bytes(wide()), false), src, 4);
  const auto want_display = convert(*honest.source(color::Bytes(display), false), src, 4);
  // Without this, a cache that mixed up the two profiles could still pass.
  ASSERT_NE(want_wide, want_display);

  EXPECT_EQ(convert(*colliding_cache.source(color::Bytes(wide()), false), src, 4), want_wide);
  // From here on each call to the colliding cache finds the entry of the call before, sees other
  // bytes and rebuilds; the wide profile asked for again must not get the display's row.
  EXPECT_EQ(convert(*colliding_cache.source(color::Bytes(display), false), src, 4), want_display);
  EXPECT_EQ(convert(*colliding_cache.source(color::Bytes(wide()), false), src, 4), want_wide);
  EXPECT_EQ(convert(*colliding_cache.source(std::nullopt, false), src, 4),
            convert(*honest.source(std::nullopt, false), src, 4));
}

TEST(Lcms, TransformsServeEightThreadsAtOnce) {
  const Lcms lcms(film(), std::nullopt, Intent::Perceptual, true);
  const std::vector<uint8_t> src = rgba_row(2048);
  // The expected bytes are made before any thread starts and only read afterwards, so comparing
  // needs no lock.
  const auto want = convert(*lcms.source(color::Bytes(wide()), false), src, 4);
  std::vector<uint8_t> cmyk(src.size(), 0);
  // The same bytes read as CMYK: what was alpha becomes a K of 255 in every pixel.
  for (size_t i = 0; i < src.size(); ++i) cmyk[i] = src[i];
  std::vector<uint8_t> want_proof(cmyk.size() / 4 * 3);
  lcms.proof(cmyk, want_proof);

  constexpr int kThreads = 8;
  // Elements of this array are separate objects, so threads may each write their own without a
  // lock; `std::vector<bool>` packs bits and wouldn't allow it.
  std::array<bool, kThreads> ok{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      std::vector<uint8_t> dst(want.size()), proof(want_proof.size());
      for (int round = 0; round < 20; ++round) {
        // Each thread asks the cache too, so lookups and stores race with conversions.
        const Profile mine = wide();
        const auto row = lcms.source(color::Bytes(mine), false);
        row->convert(src, dst);
        good = good && dst == want;
        lcms.proof(cmyk, proof);
        good = good && proof == want_proof;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
}

TEST(LcmsRow, ConvertsWholePixelsThatFitBoth) {
  const Lcms lcms(film(), std::nullopt, Intent::Perceptual, true);
  const auto row = lcms.source(std::nullopt, false);
  const auto* lrow = dynamic_cast<const LcmsRow*>(row.get());
  ASSERT_NE(lrow, nullptr);
  EXPECT_EQ(lrow->input_pixel_bytes(), 4u);
  EXPECT_EQ(lrow->output_pixel_bytes(), 4u);
  const std::vector<uint8_t> src = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<uint8_t> dst(10, 0xAA);  // two pixels and two bytes
  // Three pixels come in but 10 bytes hold two, so the row stops after 8 and the last two keep
  // their 0xAA.
  row->convert(src, dst);
  EXPECT_EQ(dst[8], 0xAA);
  EXPECT_EQ(dst[9], 0xAA);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 4), std::vector<uint8_t>(dst.begin() + 4, dst.begin() + 8));
}

TEST(Profiles, SrgbBytesAndNames) {
  const std::vector<uint8_t> srgb = srgb_bytes();
  ASSERT_GT(srgb.size(), 128u);
  EXPECT_EQ(std::string(srgb.begin() + 36, srgb.begin() + 40), "acsp");  // the ICC file signature
  EXPECT_EQ(srgb_bytes(), srgb);

  struct Case {
    Profile profile;
    bool srgb;
  };
  const Case cases[] = {
      {srgb, true},  // "sRGB built-in"
      {testing::rgb_profile("My SRGB monitor", true), true},
      {testing::rgb_profile("Display P3", false), false},
      {testing::rgb_profile(std::nullopt, false), false},
      {{}, false},
      {Profile(100, 1), false},
  };
  // The second profile has the same flag as `wide()` and still counts as sRGB: its description
  // decides, and capitals don't matter.
  for (const Case& c : cases) EXPECT_EQ(is_srgb(c.profile), c.srgb);
}

TEST(Profiles, RgbToSrgb) {
  // sRGB to sRGB keeps colours; a wide profile moves saturated ones.
  const std::vector<uint8_t> src = {255, 0, 0, 255, 0, 255, 0, 255, 128, 128, 128, 255};
  std::vector<uint8_t> dst(src.size(), 0);
  rgb_to_srgb(srgb_bytes())->convert(src, dst);
  for (size_t i = 0; i < src.size(); ++i)
    if (i % 4 != 3) {
      EXPECT_NEAR(dst[i], src[i], 1) << i;
    }
  rgb_to_srgb(wide())->convert(src, dst);
  // Byte 4 is the red of the second pixel, the pure green one.
  EXPECT_LT(dst[4], 30) << "wide green has more green than sRGB can show: red goes to 0";
  EXPECT_EQ(error_of([] { rgb_to_srgb(Profile{}); }), "bad ICC profile: " + kEmptyText);
  // This profile opens, being valid CMYK, and fails only when paired with RGB pixels, hence the
  // other prefix.
  EXPECT_EQ(error_of([] { rgb_to_srgb(film()); }), "creating RGB→sRGB transform: " + kCreateText);
}

// A profile's counts become block sizes inside the library: a colour context refuses a block
// past the bound (a 600-byte profile asked for 144 MB of description records).
TEST(Profiles, ContextsRefuseHugeBlocks) {
  const internal::Context ctx = internal::new_context();
  void* fits = _cmsMalloc(ctx.get(), 1 << 20);
  EXPECT_NE(fits, nullptr);
  fits = _cmsRealloc(ctx.get(), fits, 2 << 20);
  ASSERT_NE(fits, nullptr);
  // A refused reallocation leaves the old block valid, so `fits` is still there to free. One byte
  // over the bound is the smallest size refused.
  EXPECT_EQ(_cmsRealloc(ctx.get(), fits, internal::kMaxBlockBytes + 1), nullptr);
  _cmsFree(ctx.get(), fits);
  EXPECT_EQ(_cmsMalloc(ctx.get(), internal::kMaxBlockBytes + 1), nullptr);
  // 12 × 12,000,000 is 144,000,000 bytes, over the bound of 67,108,864, though neither factor is:
  // the product has to be checked.
  EXPECT_EQ(_cmsCalloc(ctx.get(), 12, 12'000'000), nullptr);
}

}  // namespace
}  // namespace corvel_core::icc
