/*
 * Runs Pipeline with a stub converter that writes 7 into every byte, a value none of the expected
 * built-in or pure-colour results contains, so the bytes show who produced them. make sets the
 * switches, run asks the pipeline for a row converter and applies it, and the stub's call counter
 * shows whether linearisation-only mode reached it.
 */
#include "core/color/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/color/builtin.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::color {
namespace {

// A converter that fills every device pixel with 7s and counts the calls to source.
class Sevens final : public Converter {
 public:
  class Row final : public RowConvert {
   public:
    void convert(Bytes, std::span<uint8_t> dst) const noexcept override {
      for (auto& b : dst) b = 7;
    }
  };
  RowConvertPtr source(std::optional<Bytes> profile, bool) const override {
    ++calls;
    // A set but empty profile throws, while a missing one is accepted; the call has already been
    // counted by then.
    if (profile && profile->empty()) throw vask_base::Error("bad ICC profile: empty");
    return std::make_shared<Row>();
  }
  void proof(Bytes, std::span<uint8_t>) const noexcept override {}
  std::string describe() const override { return "ICC: Test (Perceptual)"; }
  // mutable lets the const source count its calls.
  mutable std::atomic<int> calls{0};
};

Pipeline make(bool linearization_only, bool pure_colors, float gcr = 0.8f) {
  Pipeline p;
  p.converter = std::make_unique<Sevens>();
  p.gcr = gcr;
  p.linearization_only = linearization_only;
  p.pure_colors = pure_colors;
  return p;
}

std::vector<uint8_t> run(const Pipeline& p, std::optional<Bytes> profile, bool cmyk, std::vector<uint8_t> src) {
  // The division comes first and drops a partial pixel: 10 CMYK bytes give 10 ÷ 5 × 4 = 8 device
  // bytes.
  std::vector<uint8_t> dst(src.size() / (cmyk ? 5 : 4) * 4, 0);
  p.source(profile, cmyk)->convert(src, dst);
  return dst;
}

TEST(Pipeline, AsksItsConverterAndWrapsThePureColourRule) {
  const Pipeline p = make(false, true);
  // Grey through pure colours; a colour left to the converter.
  EXPECT_EQ(run(p, std::nullopt, false, {128, 128, 128, 255, 10, 20, 30, 255}),
            (std::vector<uint8_t>{0, 0, 0, 127, 7, 7, 7, 7}));
  // The first pixel has one ink and is kept even with alpha 0; the second has two inks and gets
  // the 7s.
  EXPECT_EQ(run(p, std::nullopt, true, {0, 0, 0, 200, 0, 10, 20, 0, 0, 0}),
            (std::vector<uint8_t>{0, 0, 0, 200, 7, 7, 7, 7}));
  EXPECT_EQ(p.describe(), "ICC: Test (Perceptual)");
  // The converter's error comes back unchanged.
  const std::vector<uint8_t> empty;
  try {
    p.source(Bytes(empty), false);
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "bad ICC profile: empty");
  }
}

TEST(Pipeline, LinearizationOnlyUsesTheBuiltInModelAndNoProfile) {
  const Pipeline p = make(true, false, 0.8f);
  const std::vector<uint8_t> bad;  // would fail the converter
  EXPECT_EQ(run(p, Bytes(bad), false, {128, 128, 128, 255}), (std::vector<uint8_t>{42, 42, 42, 102}));
  EXPECT_EQ(run(p, Bytes(bad), true, {1, 2, 3, 4, 255}), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Both runs above were given a profile that the stub rejects, yet neither reached its source.
  EXPECT_EQ(dynamic_cast<const Sevens&>(*p.converter).calls, 0);
  EXPECT_EQ(p.describe(), "linearization only (built-in placeholder CMYK (GCR 80%))");
  EXPECT_EQ(make(true, false, 0.25f).describe(), "linearization only (built-in placeholder CMYK (GCR 25%))");
  // Pure colours apply in this mode too.
  EXPECT_EQ(run(make(true, true), std::nullopt, false, {128, 128, 128, 255}),
            (std::vector<uint8_t>{0, 0, 0, 127}));
}

TEST(Pipeline, BuiltInConverterDescribesItself) {
  // linearization_only defaults to false, so describe goes through converter, which has to be set
  // first.
  Pipeline p;
  p.converter = std::make_unique<Builtin>(0.8f);
  EXPECT_EQ(p.describe(), "built-in placeholder CMYK (GCR 80%)");
}

}  // namespace
}  // namespace corvel_core::color
