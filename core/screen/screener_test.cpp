#include "core/screen/screener.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "core/prn/header.hpp"
#include "core/screen/blue_noise.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::screen {
namespace {

// Strengths 0.35 / 0.65 / 1, medium drops from 0.2 and large ones from 0.5.
const std::vector<DropStep> kInk = {{0, 0, 0}, {0.35f, 1, 0}, {0.65f, 2, 0.2f}, {1, 3, 0.5f}};
const std::vector<DropStep> kWhite2 = {{0, 0, 0}, {1, 2, 0}};

struct Algo {
  const char* name;
  std::span<const Tap> taps;
};
// Every code path the machine can run (the widest is the baseline where it has nothing wider).
const Screener::Path kPaths[] = {Screener::Path::Widest, Screener::Path::Baseline};

const Algo kAlgos[] = {{"floyd_steinberg", kFloydSteinberg}, {"jarvis", kJarvis}, {"stucki", kStucki}, {"blue_noise", {}}};

// The rules as plainly as they can be written: every share of an error is added to its row
// at once, with a bounds test per tap.
std::vector<uint8_t> plain_diffusion(const std::vector<float>& v, uint32_t w, uint32_t rows,
                                     const std::vector<DropStep>& ladder, const std::vector<Tap>& taps, bool serpentine) {
  std::vector<uint8_t> out(v.size());
  std::vector<std::vector<float>> err(3, std::vector<float>(w, 0.0f));
  for (uint32_t y = 0; y < rows; ++y) {
    const bool rtl = serpentine && (y % 2 == 1);
    for (uint32_t i = 0; i < w; ++i) {
      const uint32_t x = rtl ? w - 1 - i : i;
      const float val = v[size_t{y} * w + x];
      uint8_t level;
      float e = 0;
      if (val <= 0) {
        level = 0;
      } else if (val >= 1) {
        level = ladder.back().level;
      } else {
        const float m = val + err[0][x];
        float best = INFINITY, strength = 0;
        level = 0;
        for (const DropStep& s : ladder) {
          if (s.start > val) break;
          if (std::fabs(m - s.strength) < best) {
            best = std::fabs(m - s.strength);
            level = s.level;
            strength = s.strength;
          }
        }
        e = m - strength;
      }
      out[size_t{y} * w + x] = level;
      if (e != 0)
        for (const Tap& t : taps) {
          const int64_t tx = rtl ? int64_t{x} - t.dx : int64_t{x} + t.dx;
          if (tx >= 0 && tx < w) err[t.dy][tx] += e * t.weight;
        }
    }
    err[0] = err[1];
    err[1] = err[2];
    err[2].assign(w, 0.0f);
  }
  return out;
}

std::vector<uint8_t> plain_blue_noise(const std::vector<float>& v, uint32_t w, uint32_t rows,
                                      const std::vector<DropStep>& ladder) {
  const auto& mask = blue_noise();
  std::vector<uint8_t> out(v.size());
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float val = v[size_t{y} * w + x];
      uint8_t level = 0;
      if (val >= 1) level = ladder.back().level;
      if (val > 0 && val < 1) {
        float lower = 0;
        for (const DropStep& s : ladder) {
          if (s.start > val) break;
          if (s.strength <= val) {
            level = s.level;
            lower = s.strength;
            continue;
          }
          if (s.level != level && (val - lower) / (s.strength - lower) > mask[(y % 64) * 64 + x % 64]) level = s.level;
          break;
        }
      }
      out[size_t{y} * w + x] = level;
    }
  return out;
}

std::vector<uint8_t> screen_all(Screener& s, const std::vector<float>& v, uint32_t rows) {
  const uint32_t w = s.width();
  std::vector<uint8_t> out(v.size());
  for (uint32_t y = 0; y < rows; ++y)
    s.row(std::span<const float>(v).subspan(size_t{y} * w, w), std::span<uint8_t>(out).subspan(size_t{y} * w, w));
  return out;
}

double mean_strength(const std::vector<uint8_t>& levels, const std::vector<DropStep>& ladder) {
  double sum = 0;
  for (uint8_t l : levels)
    for (const DropStep& s : ladder)
      if (s.level == l) {
        sum += s.strength;
        break;
      }
  return sum / static_cast<double>(levels.size());
}

std::vector<float> noisy_values(uint32_t w, uint32_t rows, uint32_t seed) {
  // Mostly mid-tones, with runs of empty and full pixels and values at the ladder's starts.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(size_t{w} * rows);
  for (auto& x : v) {
    const float r = u(rng);
    x = r < 0.08f ? -0.5f * u(rng) : r < 0.14f ? 1.0f + u(rng) : r < 0.18f ? 0.2f : r < 0.2f ? 0.5f : u(rng);
  }
  return v;
}

config::DropModel shipped_drops() {
  config::DropModel d;
  d.level_volume_pl = {3.5, 7.0, 12.0};
  d.level_strength = {3.5f, 6.0f, 10.0f};  // any unit: the ladder takes them relative to large
  d.medium_start = 0.3f;
  d.large_start = 0.55f;
  d.white_level = 3;
  return d;
}

TEST(ScreenLadder, FromTheDropModel) {
  const config::DropModel d = shipped_drops();
  const std::vector<DropStep> ink = {{0, 0, 0}, {3.5f / 10.0f, 1, 0}, {6.0f / 10.0f, 2, 0.3f}, {1, 3, 0.55f}};
  for (config::InkKind k : std::vector<config::InkKind>{config::InkKind::Cyan, config::InkKind::Black, config::InkKind::Orange,
                            config::InkKind::spot(*config::SpotName::make("gold"))})
    EXPECT_EQ(drop_ladder(d, k), ink) << k.text();
  struct Case {
    uint8_t white_level;
    uint8_t level;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{255, 3}}) {
    config::DropModel w = d;
    w.white_level = c.white_level;
    EXPECT_EQ(drop_ladder(w, config::InkKind::White), (std::vector<DropStep>{{0, 0, 0}, {1, c.level, 0}}))
        << int(c.white_level);
  }
}

TEST(ScreenKernel, SettingsChooseTheKernel) {
  struct Case {
    config::ScreenAlgorithm algorithm;
    std::span<const Tap> taps;
  };
  const Case cases[] = {{config::ScreenAlgorithm::FloydSteinberg, kFloydSteinberg},
                        {config::ScreenAlgorithm::Jarvis, kJarvis},
                        {config::ScreenAlgorithm::Stucki, kStucki},
                        {config::ScreenAlgorithm::BlueNoise, {}}};
  for (const auto& c : cases) {
    config::ScreenSettings settings{c.algorithm, false, true};
    Screener s(16, kInk, settings, 0.5f);
    EXPECT_EQ(s.taps(), prepare_taps(c.taps, true, 0.5f));
  }
}

TEST(ScreenKernel, PreparedWeights) {
  struct Case {
    const char* what;
    std::span<const Tap> taps;
    bool aspect;
    float ratio;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {"fs plain", kFloydSteinberg, false, 0.5f, {7 / 16.f, 3 / 16.f, 5 / 16.f, 1 / 16.f}},
      {"fs a=0.5", kFloydSteinberg, true, 0.5f, {0.3173f, 0.1720f, 0.4533f, 0.0573f}},
      {"fs a within 0.001 of 1", kFloydSteinberg, true, 1.0009f, {7 / 16.f, 3 / 16.f, 5 / 16.f, 1 / 16.f}},
      {"jarvis", kJarvis, true, 1.0f, {7 / 48.f, 5 / 48.f, 3 / 48.f, 5 / 48.f, 7 / 48.f, 5 / 48.f, 3 / 48.f, 1 / 48.f,
                                       3 / 48.f, 5 / 48.f, 3 / 48.f, 1 / 48.f}},
      {"stucki", kStucki, false, 2.0f, {8 / 42.f, 4 / 42.f, 2 / 42.f, 4 / 42.f, 8 / 42.f, 4 / 42.f, 2 / 42.f, 1 / 42.f,
                                        2 / 42.f, 4 / 42.f, 2 / 42.f, 1 / 42.f}},
  };
  for (const auto& c : cases) {
    Screener s(8, kInk, c.taps, false, c.aspect, c.ratio);
    ASSERT_EQ(s.taps().size(), c.weights.size());
    for (size_t k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(s.taps()[k].weight, c.weights[k], 5e-5) << c.what << " tap " << k;
  }
  // Before normalising, a = 0.5 gives 7, 3.7947, 10 and 1.2649: rows are closer than columns.
  auto raw = prepare_taps(kFloydSteinberg, true, 0.5f);
  EXPECT_NEAR(raw[2].weight / raw[0].weight, 10.0 / 7.0, 1e-5);
  EXPECT_NEAR(raw[1].weight / raw[0].weight, 3.7947 / 7.0, 1e-5);
}

TEST(Screener, MatchesThePlainRules) {
  // Ladders the threshold search serves, and ones only the literal search can (strengths out of
  // order, a rung whose start lies below an earlier one's, two rungs of one strength).
  const std::vector<std::vector<DropStep>> ladders = {
      kInk, kWhite2, {{0, 0, 0}, {1, 1, 0}},
      {{0, 0, 0}, {0.6f, 2, 0}, {0.3f, 1, 0.1f}, {1, 3, 0.4f}},
      {{0, 0, 0}, {0.35f, 1, 0.3f}, {0.65f, 2, 0.1f}, {1, 3, 0.5f}},
      {{0, 0, 0}, {0.5f, 1, 0}, {0.5f, 2, 0}, {1, 3, 0.25f}},
      {{0, 0, 0.1f}, {0.5f, 1, 0}, {1, 3, 0}},
  };
  for (uint32_t w : {1u, 2u, 3u, 37u}) {
    const uint32_t rows = 23;
    const auto v = noisy_values(w, rows, w * 7 + 1);
    for (const auto& ladder : ladders)
      for (const Algo& a : kAlgos)
        for (bool serpentine : {false, true})
          for (float ratio : {1.0f, 0.5f, 2.0f})
            for (Screener::Path path : kPaths) {
              Screener s(w, ladder, a.taps, serpentine, true, ratio);
              s.set_path(path);
              const auto got = screen_all(s, v, rows);
              const auto want = a.taps.empty() ? plain_blue_noise(v, w, rows, ladder)
                                               : plain_diffusion(v, w, rows, ladder, s.taps(), serpentine);
              ASSERT_EQ(got, want) << a.name << " width " << w << " serpentine " << serpentine << " ratio " << ratio
                                   << " ladder of " << ladder.size() << " baseline " << (path == Screener::Path::Baseline);
              EXPECT_EQ(s.rows_screened(), rows);
            }
  }
}

TEST(Screener, LongEmptyAndSolidStretchesMatchThePlainRules) {
  // Stretches of empty film and solid ink (0, −0, below 0, 1, above 1) of every length around
  // the shortest one skipped, between mid-tones, at either end of a row, across 64-pixel
  // words, and whole rows of them; the rows after a stretch carry the errors on.
  const std::vector<std::vector<DropStep>> ladders = {kInk, {{0, 0, 0}, {0.6f, 2, 0}, {0.3f, 1, 0.1f}, {1, 3, 0.4f}}};
  const float flat[] = {0.0f, -0.0f, -0.3f, 1.0f, 1.7f};
  for (uint32_t w : {15u, 16u, 17u, 40u, 64u, 65u, 129u, 300u}) {
    const uint32_t rows = 31;
    std::mt19937 rng(w);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(size_t{w} * rows);
    for (uint32_t y = 0; y < rows; ++y) {
      float* row = v.data() + size_t{y} * w;
      if (y % 7 == 3) {  // the whole row one flat value
        std::fill(row, row + w, flat[y % std::size(flat)]);
        continue;
      }
      for (uint32_t x = 0; x < w;) {
        const uint32_t n = std::min<uint32_t>(w - x, 1 + rng() % 40);
        const bool stretch = rng() % 2 == 0;
        const float f = flat[rng() % std::size(flat)];
        for (uint32_t k = 0; k < n; ++k, ++x)
          row[x] = stretch ? (rng() % 9 == 0 ? flat[rng() % std::size(flat)] : f) : u(rng);
      }
    }
    for (const auto& ladder : ladders)
      for (const Algo& a : kAlgos) {
        if (a.taps.empty()) continue;
        for (bool serpentine : {false, true})
          for (Screener::Path path : kPaths) {
            Screener s(w, ladder, a.taps, serpentine, true, 1.0f);
            s.set_path(path);
            ASSERT_EQ(screen_all(s, v, rows), plain_diffusion(v, w, rows, ladder, s.taps(), serpentine))
                << a.name << " width " << w << " serpentine " << serpentine << " ladder of " << ladder.size()
                << " baseline " << (path == Screener::Path::Baseline);
          }
      }
  }
}

// A ladder only the literal search serves (its strengths don't rise along it).
const std::vector<DropStep> kLiteralLadder = {{0, 0, 0}, {0.6f, 2, 0}, {0.3f, 1, 0.1f}, {1, 3, 0.4f}};

// One screener of rows screened together.
struct RowSide {
  const std::vector<DropStep>* ladder;
  std::span<const Tap> taps;
  bool serpentine;
};

TEST(Screener, PairedRowsMatchTheirRowsAlone) {
  // Pairs screened side by side (the same ladder, two ladders, one ladder only the literal search
  // serves, kernels of two shapes, a serpentine beside a plain one, blue noise) against each
  // screener run alone and the plain rule.
  const std::pair<RowSide, RowSide> pairs[] = {
      {{&kInk, kFloydSteinberg, true}, {&kInk, kFloydSteinberg, true}},
      {{&kInk, kJarvis, true}, {&kInk, kJarvis, true}},
      {{&kInk, kStucki, false}, {&kInk, kStucki, false}},
      {{&kInk, kJarvis, true}, {&kWhite2, kJarvis, true}},
      {{&kWhite2, kFloydSteinberg, true}, {&kInk, kFloydSteinberg, true}},
      {{&kInk, kJarvis, true}, {&kLiteralLadder, kJarvis, true}},
      {{&kInk, kFloydSteinberg, true}, {&kInk, kJarvis, true}},
      {{&kInk, kStucki, true}, {&kInk, kStucki, false}},
      {{&kInk, {}, false}, {&kInk, kJarvis, true}},
  };
  for (uint32_t w : {1u, 2u, 3u, 37u}) {
    const uint32_t rows = 23;
    const auto va = noisy_values(w, rows, w + 5), vb = noisy_values(w, rows, w + 6);
    for (size_t i = 0; i < std::size(pairs); ++i) {
      const auto& [sa, sb] = pairs[i];
      for (float ratio : {1.0f, 0.5f})
        for (Screener::Path path : kPaths) {
          Screener a(w, *sa.ladder, sa.taps, sa.serpentine, true, ratio),
              b(w, *sb.ladder, sb.taps, sb.serpentine, true, ratio);
          a.set_path(path);
          b.set_path(path);
          // Each alone on the other path: every path gives the same levels.
          const auto other = path == Screener::Path::Widest ? Screener::Path::Baseline : Screener::Path::Widest;
          Screener alone_a(w, *sa.ladder, sa.taps, sa.serpentine, true, ratio);
          Screener alone_b(w, *sb.ladder, sb.taps, sb.serpentine, true, ratio);
          alone_a.set_path(other);
          alone_b.set_path(other);
          std::vector<uint8_t> oa(size_t{w} * rows), ob(size_t{w} * rows);
          for (uint32_t y = 0; y < rows; ++y)
            Screener::row_pair(a, std::span<const float>(va).subspan(size_t{y} * w, w),
                               std::span<uint8_t>(oa).subspan(size_t{y} * w, w), b,
                               std::span<const float>(vb).subspan(size_t{y} * w, w),
                               std::span<uint8_t>(ob).subspan(size_t{y} * w, w));
          ASSERT_EQ(oa, screen_all(alone_a, va, rows)) << "pair " << i << " width " << w << " ratio " << ratio;
          ASSERT_EQ(ob, screen_all(alone_b, vb, rows)) << "pair " << i << " width " << w << " ratio " << ratio;
          if (!sa.taps.empty()) {
            ASSERT_EQ(oa, plain_diffusion(va, w, rows, *sa.ladder, a.taps(), sa.serpentine)) << "pair " << i;
          }
          ASSERT_EQ(ob, plain_diffusion(vb, w, rows, *sb.ladder, b.taps(), sb.serpentine)) << "pair " << i;
          EXPECT_EQ(a.rows_screened(), rows);
          EXPECT_EQ(b.rows_screened(), rows);
        }
    }
  }
}

TEST(Screener, RowsSideBySideMatchTheirRowsAlone) {
  // Sets of rows screened together: three that join (white among them), five (three and two
  // together), members that join none of the others (blue noise, another kernel, a plain row
  // beside serpentine ones, a ladder only the literal search serves), and one screener given
  // twice. Every screener's levels are those it gives alone and those of the plain rule.
  const RowSide ink{&kInk, kJarvis, true}, white{&kWhite2, kJarvis, true};
  const std::vector<std::vector<RowSide>> sets = {
      {ink, ink, white},
      {ink, ink, ink, ink, white},
      {{&kInk, kFloydSteinberg, true}, {&kWhite2, kFloydSteinberg, true}, {&kInk, kFloydSteinberg, true}},
      {ink, {&kInk, {}, false}, white, {&kInk, kStucki, true}, ink},
      {ink, {&kInk, kJarvis, false}, ink, {&kLiteralLadder, kJarvis, true}, white},
  };
  for (uint32_t w : {1u, 2u, 3u, 37u, 300u}) {
    const uint32_t rows = 23;
    for (size_t i = 0; i < sets.size(); ++i)
      for (Screener::Path path : kPaths) {
        const std::vector<RowSide>& set = sets[i];
        std::vector<Screener> together, alone;
        std::vector<std::vector<float>> v;
        for (size_t k = 0; k < set.size(); ++k) {
          together.emplace_back(w, *set[k].ladder, set[k].taps, set[k].serpentine, true, 0.5f);
          together.back().set_path(path);
          alone.emplace_back(w, *set[k].ladder, set[k].taps, set[k].serpentine, true, 0.5f);
          v.push_back(noisy_values(w, rows, static_cast<uint32_t>(w * 11 + k)));
        }
        std::vector<std::vector<uint8_t>> out(set.size(), std::vector<uint8_t>(size_t{w} * rows));
        std::vector<Screener::Job> jobs(set.size());
        for (uint32_t y = 0; y < rows; ++y) {
          for (size_t k = 0; k < set.size(); ++k)
            jobs[k] = {&together[k], std::span<const float>(v[k]).subspan(size_t{y} * w, w),
                       std::span<uint8_t>(out[k]).subspan(size_t{y} * w, w)};
          Screener::rows(jobs);
        }
        for (size_t k = 0; k < set.size(); ++k) {
          ASSERT_EQ(out[k], screen_all(alone[k], v[k], rows)) << "set " << i << " row " << k << " width " << w;
          if (!set[k].taps.empty()) {
            ASSERT_EQ(out[k], plain_diffusion(v[k], w, rows, *set[k].ladder, alone[k].taps(), set[k].serpentine))
                << "set " << i << " row " << k << " width " << w;
          }
          EXPECT_EQ(together[k].rows_screened(), rows);
        }
      }
  }
  // One screener twice: its two rows in the order given, as two calls of row().
  const uint32_t w = 37;
  const auto v = noisy_values(w, 4, 3);
  Screener a(w, kInk, kJarvis, true, true, 1.0f), b(w, kInk, kJarvis, true, true, 1.0f), c(w, kInk, kJarvis, true, true, 1.0f);
  std::vector<uint8_t> got(size_t{w} * 4), want(size_t{w} * 4), other(size_t{w} * 2);
  const auto row = [&](const std::vector<float>& from, uint32_t y) { return std::span<const float>(from).subspan(size_t{y} * w, w); };
  const auto at = [&](std::vector<uint8_t>& to, uint32_t y) { return std::span<uint8_t>(to).subspan(size_t{y} * w, w); };
  for (uint32_t y = 0; y < 4; y += 2) {
    const Screener::Job jobs[] = {{&a, row(v, y), at(got, y)}, {&b, row(v, 0), at(other, 0)}, {&a, row(v, y + 1), at(got, y + 1)}};
    Screener::rows(jobs);
  }
  for (uint32_t y = 0; y < 4; ++y) c.row(row(v, y), at(want, y));
  EXPECT_EQ(got, want);
  EXPECT_EQ(a.rows_screened(), 4u);
  EXPECT_EQ(b.rows_screened(), 2u);
}

TEST(Screener, ErrorPastTheFastRangeMatchesThePlainRules) {
  // Drops allowed only from 0.5 up: below it a pixel keeps its whole value as error, which,
  // row after row, piles up in a patch past the range the fast search serves; the mid-tones
  // around and below the patch, where every drop is allowed, drain it with levels that follow
  // it. Alone and beside rows that stay in range, every row matches the plain rule.
  const std::vector<DropStep> late = {{0, 0, 0}, {0.35f, 1, 0.5f}, {0.65f, 2, 0.5f}, {1, 3, 0.5f}};
  const uint32_t w = 70, rows = 24;
  std::vector<float> piled(size_t{w} * rows), calm = noisy_values(w, rows, 5);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.5f, 1.0f);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) piled[size_t{y} * w + x] = y < 10 && x >= 10 && x < 50 ? 0.45f : u(rng);
  for (const Algo& a : kAlgos) {
    if (a.taps.empty()) continue;
    for (Screener::Path path : kPaths) {
      Screener alone(w, late, a.taps, true, true, 1.0f);
      alone.set_path(path);
      ASSERT_EQ(screen_all(alone, piled, rows), plain_diffusion(piled, w, rows, late, alone.taps(), true)) << a.name;
      Screener p(w, late, a.taps, true, true, 1.0f), q(w, kInk, a.taps, true, true, 1.0f), r(w, late, a.taps, true, true, 1.0f);
      for (Screener* s : {&p, &q, &r}) s->set_path(path);
      std::vector<uint8_t> op(piled.size()), oq(piled.size()), orr(piled.size());
      for (uint32_t y = 0; y < rows; ++y) {
        const auto at = [&](std::vector<uint8_t>& o) { return std::span<uint8_t>(o).subspan(size_t{y} * w, w); };
        const Screener::Job jobs[] = {{&p, std::span<const float>(piled).subspan(size_t{y} * w, w), at(op)},
                                      {&q, std::span<const float>(calm).subspan(size_t{y} * w, w), at(oq)},
                                      {&r, std::span<const float>(calm).subspan(size_t{y} * w, w), at(orr)}};
        Screener::rows(jobs);
      }
      EXPECT_EQ(op, plain_diffusion(piled, w, rows, late, p.taps(), true)) << a.name;
      EXPECT_EQ(oq, plain_diffusion(calm, w, rows, kInk, q.taps(), true)) << a.name;
      EXPECT_EQ(orr, plain_diffusion(calm, w, rows, late, r.taps(), true)) << a.name;
    }
  }
}

// The least float at which strength hi is strictly nearer than lo (0 ≤ lo < hi).
float flip_point(float lo, float hi) {
  uint32_t a = std::bit_cast<uint32_t>(lo), b = std::bit_cast<uint32_t>(hi);  // nearer(a) false, nearer(b) true
  const auto nearer = [&](uint32_t m) { return std::fabs(std::bit_cast<float>(m) - hi) < std::fabs(std::bit_cast<float>(m) - lo); };
  while (b - a > 1) {
    const uint32_t mid = a + (b - a) / 2;
    (nearer(mid) ? b : a) = mid;
  }
  return std::bit_cast<float>(b);
}

TEST(Screener, RowsInStretchesMatchThePlainRules) {
  // A row is stepped in stretches, the cells below spread behind it and a large kernel's next
  // row built aside: widths about the stretch length, flat runs across its ends, the first row's
  // values exactly at and just below every step's threshold (with no error there, after two flat
  // pixels, m is the value: ties between two distances go to the weaker step), ladders of two to
  // four steps, and ladders whose first strength isn't +0 (the baseline serves those). A pile of
  // error past the fast range late in rows sends them to the literal search after some of their
  // cells below are spread.
  const std::vector<DropStep> halves = {{0, 0, 0}, {0.5f, 1, 0}, {1, 3, 0}};
  const std::vector<DropStep> late = {{0, 0, 0}, {0.35f, 1, 0.5f}, {0.65f, 2, 0.5f}, {1, 3, 0.5f}};
  const std::vector<std::vector<DropStep>> ladders = {
      kInk, kWhite2, halves,
      {{0.05f, 0, 0}, {0.5f, 1, 0}, {1, 3, 0}},
      {{-0.0f, 0, 0}, {0.35f, 1, 0}, {0.65f, 2, 0.2f}, {1, 3, 0.5f}},
  };
  const uint32_t rows = 14;
  for (uint32_t w : {15u, 16u, 17u, 18u, 31u, 32u, 33u, 34u, 47u, 49u, 100u}) {
    for (const auto& ladder : ladders) {
      std::vector<float> v = noisy_values(w, rows, w * 3 + static_cast<uint32_t>(ladder.size()));
      // Row 0: flat, flat, then a threshold or the float below it.
      std::vector<float> edges;
      for (size_t i = 0; i + 1 < ladder.size(); ++i)
        if (ladder[i].strength >= 0 && ladder[i + 1].strength > ladder[i].strength) {
          const float t = flip_point(ladder[i].strength, ladder[i + 1].strength);
          edges.insert(edges.end(), {t, std::nextafter(t, 0.0f), (ladder[i].strength + ladder[i + 1].strength) / 2});
        }
      for (size_t k = 0; k < edges.size() && 3 * k + 2 < w; ++k) {
        v[3 * k] = 0.0f;
        v[3 * k + 1] = 1.0f;
        v[3 * k + 2] = edges[k];
      }
      // Flat runs of 1 to 20 pixels ending about each stretch's end.
      for (uint32_t y = 1; y < rows; ++y) {
        const uint32_t len = 1 + (y * 7) % 20, end = 16 * (1 + y % 3) + y % 5;
        for (uint32_t x = end > len ? end - len : 0; x < std::min(end, w); ++x) v[size_t{y} * w + x] = y % 2 ? -0.2f : 1.0f;
      }
      for (const Algo& a : kAlgos) {
        if (a.taps.empty()) continue;
        for (bool serpentine : {false, true}) {
          Screener s(w, ladder, a.taps, serpentine, true, 0.5f);
          ASSERT_EQ(screen_all(s, v, rows), plain_diffusion(v, w, rows, ladder, s.taps(), serpentine))
              << a.name << " width " << w << " serpentine " << serpentine << " ladder of " << ladder.size()
              << " first strength " << ladder[0].strength;
        }
      }
    }
    // Values the late drops can't serve pile up past the range in the right half of rows
    // 2..7, the last stretch of each first.
    std::mt19937 rng(w);
    std::uniform_real_distribution<float> u(0.5f, 1.0f);
    std::vector<float> piled(size_t{w} * rows);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < w; ++x) piled[size_t{y} * w + x] = y >= 2 && y < 8 && 2 * x >= w ? 0.45f : u(rng);
    for (const Algo& a : kAlgos) {
      if (a.taps.empty()) continue;
      for (bool serpentine : {false, true}) {
        Screener s(w, late, a.taps, serpentine, true, 1.0f);
        ASSERT_EQ(screen_all(s, piled, rows), plain_diffusion(piled, w, rows, late, s.taps(), serpentine))
            << a.name << " width " << w << " serpentine " << serpentine;
      }
    }
  }
}

TEST(Screener, FlatPatchesKeepTheirTone) {
  const uint32_t n = 512;
  for (const Algo& a : kAlgos)
    for (float tone : {0.05f, 0.3f, 0.6f, 0.95f}) {
      Screener s(n, kInk, a.taps, true, false, 1.0f);
      const auto levels = screen_all(s, std::vector<float>(size_t{n} * n, tone), n);
      const double mean = mean_strength(levels, kInk);
      EXPECT_NEAR(mean, tone, 0.01 * tone) << a.name << " at " << tone;
    }
}

TEST(Screener, DropSizesWaitForTheirStart) {
  // Error carried from dark neighbours must not bring a medium drop below medium_start (0.3)
  // or a large one below large_start (0.55).
  const std::vector<DropStep> ladder = drop_ladder(shipped_drops(), config::InkKind::Magenta);
  const uint32_t w = 200, rows = 200;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(size_t{w} * rows);
  for (size_t k = 0; k < v.size(); ++k) v[k] = (k / 7) % 3 == 0 ? 0.95f : u(rng);
  for (const Algo& a : kAlgos) {
    Screener s(w, ladder, a.taps, true, false, 1.0f);
    const auto levels = screen_all(s, v, rows);
    size_t medium = 0;
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k] < 0.3f) {
        ASSERT_LT(levels[k], 2) << a.name << " at value " << v[k];
      }
      if (v[k] < 0.55f) {
        ASSERT_LT(levels[k], 3) << a.name << " at value " << v[k];
      }
      medium += levels[k] == 2;
    }
    EXPECT_GT(medium, 0u) << a.name;
  }
}

TEST(Screener, EmptyAndFullIgnoreCarriedError) {
  // Between mid-tones that carry error, 0 and below always print nothing and 1 and above the
  // top level (2 on this white channel).
  const uint32_t w = 64, rows = 16;
  std::vector<float> v(size_t{w} * rows);
  for (size_t k = 0; k < v.size(); ++k) v[k] = k % 3 == 0 ? 0.49f : k % 3 == 1 ? (k % 2 ? 0.0f : -3.0f) : (k % 2 ? 1.0f : 7.0f);
  for (const Algo& a : kAlgos) {
    Screener s(w, kWhite2, a.taps, true, false, 1.0f);
    EXPECT_EQ(s.top_level(), 2);
    const auto levels = screen_all(s, v, rows);
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k] <= 0) {
        ASSERT_EQ(levels[k], 0) << a.name << " pixel " << k;
      }
      if (v[k] >= 1) {
        ASSERT_EQ(levels[k], 2) << a.name << " pixel " << k;
      }
    }
  }
}

TEST(Screener, SerpentineRunsOddRowsRightToLeft) {
  // After an empty first row no error is waiting, so a right-to-left second row gives the
  // mirror of a first row screened from the mirrored values; without serpentine it gives the
  // first row's result itself.
  const uint32_t w = 41;
  const auto mid = noisy_values(w, 1, 5);
  std::vector<float> flipped(mid.rbegin(), mid.rend());
  for (std::span<const Tap> taps : {std::span<const Tap>(kFloydSteinberg), std::span<const Tap>(kJarvis)}) {
    std::vector<uint8_t> zeros(w), row(w), fresh(w);
    Screener serp(w, kInk, taps, true, false, 1.0f);
    serp.row(std::vector<float>(w, 0.0f), zeros);
    serp.row(mid, row);
    Screener ltr(w, kInk, taps, false, false, 1.0f);
    ltr.row(flipped, fresh);
    EXPECT_EQ(row, std::vector<uint8_t>(fresh.rbegin(), fresh.rend()));

    Screener plain(w, kInk, taps, false, false, 1.0f);
    plain.row(std::vector<float>(w, 0.0f), zeros);
    plain.row(mid, row);
    Screener ltr2(w, kInk, taps, false, false, 1.0f);
    ltr2.row(mid, fresh);
    EXPECT_EQ(row, fresh);
  }
}

TEST(Screener, ErrorLeavingTheRowIsLost) {
  // Ladder 0 / 1. Row 0: only the last pixel is inked (0.5, which rounds down to 0 and leaves
  // error 0.5). Of its error, 3/16 reaches the next row's pixel 0 and 5/16 pixel 1; 7/16 and
  // 1/16 fall off the right edge.
  const std::vector<DropStep> ladder = {{0, 0, 0}, {1, 1, 0}};
  struct Case {
    float x0, x1;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      // 0.41 + 0.09375 = 0.50375 is nearer 1; without the 3/16 share it would stay 0.
      {0.41f, 0.0f, {1, 0}},
      // 0.40 + 0.09375 = 0.49375 stays 0 and passes on its error; 0.15 + 0.15625 + 7/16 ×
      // 0.49375 ≈ 0.522 inks. Had the 7/16 share of row 0 wrapped to pixel 0 it would ink.
      {0.40f, 0.15f, {0, 1}},
  };
  for (const auto& c : cases) {
    Screener s(2, ladder, kFloydSteinberg, false, false, 1.0f);
    std::vector<uint8_t> out(2);
    s.row(std::vector<float>{0.0f, 0.5f}, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0}));
    s.row(std::vector<float>{c.x0, c.x1}, out);
    EXPECT_EQ(out, c.want) << c.x0 << ", " << c.x1;
  }
}

TEST(Screener, BlueNoiseDecidesByTheMask) {
  const uint32_t w = 130, rows = 66;
  const auto& mask = blue_noise();
  Screener s(w, kInk, {}, true, true, 0.5f);  // serpentine and aspect play no part
  std::vector<uint8_t> out(w), first(w);
  const std::vector<float> half(w, 0.35f / 2);
  for (uint32_t y = 0; y < rows; ++y) {
    s.row(half, out);
    for (uint32_t x = 0; x < w; ++x) {
      ASSERT_LE(out[x], 1);
      ASSERT_EQ(out[x] == 1, mask[(y % 64) * 64 + x % 64] < 0.5f) << y << ", " << x;
    }
    if (y == 0) first = out;
    if (y == 64) {
      EXPECT_EQ(out, first);  // the 65th row uses mask row 0 again
    }
  }
}

TEST(Screener, BlueNoiseMatchesThePlainRuleEverywhere) {
  // Every mask cell, at values spread over (0, 1) and right at and beside every strength and
  // start, where the level changes.
  const std::vector<std::vector<DropStep>> ladders = {
      kInk, kWhite2, {{0, 0, 0}, {0.6f, 2, 0}, {0.3f, 2, 0.1f}, {1, 3, 0.4f}}, {{0.2f, 1, 0}, {0.5f, 2, 0.3f}, {1, 2, 0.3f}}};
  for (const auto& ladder : ladders) {
    std::vector<float> probes;
    for (int k = 1; k < 200; ++k) probes.push_back(k / 200.0f);
    for (const DropStep& s : ladder)
      for (float b : {s.start, s.strength})
        for (float p : {std::nextafter(b, -1.0f), b, std::nextafter(b, 2.0f)}) probes.push_back(p);
    // One screener for all: each probe takes 64 rows, a whole turn of the mask.
    const uint32_t w = 64, rows = 64;
    std::vector<float> v(size_t{w} * rows);
    Screener s(w, ladder, {}, false, false, 1.0f);
    for (const float p : probes) {
      std::fill(v.begin(), v.end(), p);
      ASSERT_EQ(screen_all(s, v, rows), plain_blue_noise(v, w, rows, ladder)) << "value " << p;
    }
  }
}

std::string digest_of(const std::vector<float>& m) {
  std::vector<uint8_t> bytes(m.size() * 4);
  for (size_t k = 0; k < m.size(); ++k) {
    const uint32_t b = std::bit_cast<uint32_t>(m[k]);
    for (int j = 0; j < 4; ++j) bytes[4 * k + j] = static_cast<uint8_t>(b >> (8 * j));
  }
  unsigned char d[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
  return prn::hex(std::span<const uint8_t>(d, len));
}

TEST(BlueNoise, MaskIsAPermutationOfEvenSteps) {
  const auto& m = blue_noise();
  std::vector<float> sorted(m.begin(), m.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < sorted.size(); ++k) ASSERT_EQ(sorted[k], (static_cast<float>(k) + 0.5f) / 4096.0f) << k;
  const std::vector<float> again = void_and_cluster(64, 0x5EEDD7F0, 1.5f);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), m.begin()));
  // Pinned (SHA-256 of the 4,096 floats, little-endian): a change here changes every
  // blue-noise print.
  EXPECT_EQ(digest_of(again), "e19571c3f0535b92b6b4d17d30e123d75ebc21c499b1e7160c69856206caca35");
  // Blue noise has little low-frequency energy: every 8 × 8 tile holds close to its share of
  // the lowest 10 % of thresholds (409.6 / 64 = 6.4).
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx) {
      int low = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) low += m[(ty * 8 + y) * 64 + tx * 8 + x] < 0.1f;
      EXPECT_GE(low, 3) << ty << ", " << tx;
      EXPECT_LE(low, 10) << ty << ", " << tx;
    }
}

TEST(BlueNoise, FirstUseFromManyThreadsBuildsOnce) {
  std::vector<const float*> seen(8);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < seen.size(); ++k) threads.emplace_back([&, k] { seen[k] = blue_noise().data(); });
  for (auto& t : threads) t.join();
  for (const float* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(BlueNoise, RelaxationCap) {
  // The shipped mask meets its end long before the cap, so a larger cap changes nothing.
  const auto shipped = void_and_cluster_run(64, kMaskSeed, kMaskSigma);
  EXPECT_TRUE(shipped.converged);
  EXPECT_LT(shipped.swaps, kRelaxCap);
  EXPECT_EQ(void_and_cluster_run(64, kMaskSeed, kMaskSigma, kRelaxCap * 4).mask, shipped.mask);
  // A wide filter on a small torus swaps back and forth for ever; the cap ends it with a mask
  // that is still a permutation.
  const auto cycling = void_and_cluster_run(5, 1, 8.0f);
  EXPECT_FALSE(cycling.converged);
  EXPECT_EQ(cycling.swaps, kRelaxCap);
  std::set<float> values(cycling.mask.begin(), cycling.mask.end());
  EXPECT_EQ(values.size(), 25u);
  EXPECT_EQ(*values.begin(), 0.5f / 25);
  // Sizes below 4 start with no cell set and skip the relaxation.
  EXPECT_TRUE(void_and_cluster(0, 1, 1.5f).empty());
  const auto three = void_and_cluster(3, 0, 1.5f);
  EXPECT_EQ(std::set<float>(three.begin(), three.end()).size(), 9u);
}

TEST(Screener, CallerErrorsAreRefused) {
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { Screener(8, {}, kFloydSteinberg, false, false, 1); }), "the drop ladder is empty");
  EXPECT_EQ(message([] { Screener(8, {}, {}, false, false, 1); }), "the drop ladder is empty");
  EXPECT_EQ(message([] { Screener(8, {{0, 0, 0}, {1, 4, 0}}, {}, false, false, 1); }), "drop level 4 is above 3");
  EXPECT_EQ(message([] { Screener(8, {{0, 0, 0}, {NAN, 1, 0}}, {}, false, false, 1); }),
            "drop strengths and starts must be finite numbers");
  EXPECT_EQ(message([] { Screener(8, kInk, kFloydSteinberg, false, true, 0.0f); }),
            "the resolution ratio must be a positive number, got 0");
  const Tap wide[] = {{3, 0, 1}};
  EXPECT_EQ(message([&] { Screener(8, kInk, wide, false, false, 1); }), "kernel tap (3, 0) lies outside the kernel shapes");
  EXPECT_EQ(message([] { (void)void_and_cluster(64, 0, 1.5f); }), "void and cluster: the seed must not be 0");
  EXPECT_EQ(message([] { (void)void_and_cluster(64, 1, 0.0f); }), "void and cluster: sigma must be a positive number, got 0");

  for (const Algo& a : kAlgos) {
    Screener s(10, kInk, a.taps, false, false, 1);
    std::vector<uint8_t> out(10);
    EXPECT_EQ(message([&] { s.row(std::vector<float>(9, 0.5f), out); }),
              "screen row of 9 values into 10 levels, the row is 10 pixels wide");
    std::vector<uint8_t> short_out(9);
    EXPECT_EQ(message([&] { s.row(std::vector<float>(10, 0.5f), short_out); }),
              "screen row of 10 values into 9 levels, the row is 10 pixels wide");
    EXPECT_EQ(s.rows_screened(), 0u);
  }
}

TEST(Screener, SameLevelsOnOneThreadAndOnEight) {
  // One task per channel, rows in order: the pool's size cannot change a level.
  const uint32_t w = 333, rows = 120, channels = 8;
  std::vector<std::vector<float>> values;
  for (uint32_t c = 0; c < channels; ++c) values.push_back(noisy_values(w, rows, 100 + c));
  auto run = [&](int threads) {
    std::vector<Screener> screeners;
    for (uint32_t c = 0; c < channels; ++c)
      screeners.emplace_back(w, c == 4 ? kWhite2 : kInk, kAlgos[c % 4].taps, c % 2 == 0, true, 0.5f);
    std::vector<std::vector<uint8_t>> out(channels, std::vector<uint8_t>(size_t{w} * rows));
    tbb::task_arena arena(threads);
    arena.execute([&] {
      // Two bands, as a RIP would hand them over.
      for (uint32_t band : {0u, 1u}) {
        const uint32_t y0 = band * 50, y1 = band ? rows : 50;
        tbb::parallel_for(uint32_t{0}, channels, [&](uint32_t c) {
          for (uint32_t y = y0; y < y1; ++y)
            screeners[c].row(std::span<const float>(values[c]).subspan(size_t{y} * w, w),
                             std::span<uint8_t>(out[c]).subspan(size_t{y} * w, w));
        });
      }
    });
    return out;
  };
  EXPECT_EQ(run(1), run(8));
}

}  // namespace
}  // namespace corvel_core::screen
