#include "core/cutter/marking/marking.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/input/testing/fixtures.hpp"

extern char** environ;

namespace corvel_core::cutter::marking {
namespace {

namespace fs = std::filesystem;
using registration::Ecc;

template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// The symbol as a grey image: `scale` pixels a module, a four-module quiet zone.
void write_pgm(const QrMatrix& m, const fs::path& path, uint32_t scale = 6) {
  const uint32_t side = (m.width + 8) * scale;
  std::string bytes = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const int64_t mx = static_cast<int64_t>(x / scale) - 4, my = static_cast<int64_t>(y / scale) - 4;
      const bool dark = mx >= 0 && my >= 0 && mx < m.width && my < m.width &&
                        m.dark(static_cast<uint32_t>(mx), static_cast<uint32_t>(my));
      bytes.push_back(static_cast<char>(dark ? 0 : 255));
    }
  std::ofstream(path, std::ios::binary) << bytes;
}

// What zbarimg reads from an image: run directly, no shell, its output through a pipe;
// "no code read" when it finds none (so an empty text read back is told from nothing).
std::string zbar_read(const fs::path& image) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = "zbarimg", arg1 = "--quiet", arg2 = "--raw", arg3 = image.string();
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text = "no code read";
  } else {
    text = "zbarimg could not start";
  }
  ::close(out[0]);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(QrMatrix, CodesReadBackWithAReader) {
  input::testing::TempDir dir;
  struct Case {
    std::string payload;
    Ecc ecc;
  };
  const Case cases[] = {
      {"ABC12-1", Ecc::M},
      {"tavelon", Ecc::L},
      {"ORDER-2025-0042-17", Ecc::Q},
      {"job 17 / sheet 3: ok?", Ecc::H},
      {"abc123456789012345678901234567890", Ecc::L},
      {std::string(600, '7') + "tail", Ecc::M},
      {"edhbeebb-74552389", Ecc::H},
      {"8575Od-dV+NY", Ecc::Q},
      {"", Ecc::M},
  };
  int k = 0;
  for (const Case& c : cases) {
    const auto m = qr_matrix(c.payload, c.ecc);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->modules.size(), static_cast<size_t>(m->width) * m->width);
    EXPECT_EQ((m->width - 17) % 4, 0u) << "a standard symbol, not Micro QR";
    const fs::path image = dir / ("code" + std::to_string(k++) + ".pgm");
    write_pgm(*m, image);
    EXPECT_EQ(zbar_read(image), c.payload);
  }
}

TEST(QrMatrix, SmallestVersionWithMixedSegments) {
  struct Case {
    std::string payload;
    Ecc ecc;
    uint32_t width;
  };
  const Case cases[] = {
      {"ABC12-1", Ecc::M, 21},
      {"ABC12-10", Ecc::H, 21},  // 8 alphanumerics fit version 1 even at H
      {"ABC12-1000", Ecc::H, 21},
      {"ABC12-10000", Ecc::H, 25},
      // 41 digits fill version 1 at L in numeric mode; as bytes they would need version 3.
      {std::string(41, '9'), Ecc::L, 21},
      {std::string(42, '9'), Ecc::L, 25},
      // Three bytes and thirty digits fit version 1 only when the digits go as numbers.
      {"abc123456789012345678901234567890", Ecc::L, 21},
      // Nine bytes, then eight digits as numbers: 84 + 41 bits fit version 2 at H (128).
      {"edhbeebb-74552389", Ecc::H, 25},
      // Four digits and eight bytes fill version 1 at Q exactly (104 bits, no terminator).
      {"8575Od-dV+NY", Ecc::Q, 21},
      {"", Ecc::M, 21},
  };
  for (const Case& c : cases) {
    std::shared_ptr<const QrMatrix> m;
    EXPECT_EQ(outcome([&] { m = qr_matrix(c.payload, c.ecc); }), "ok") << c.payload;
    if (m) {
      EXPECT_EQ(m->width, c.width) << c.payload;
    }
  }
}

TEST(QrMatrix, LevelsDiffer) {
  std::set<std::vector<uint8_t>> seen;
  for (Ecc e : {Ecc::L, Ecc::M, Ecc::Q, Ecc::H}) seen.insert(qr_matrix("ABC12-3", e)->modules);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(QrMatrix, TooLongFailsWithTheEncodersReason) {
  const std::string digits(7090, '1');  // one more than version 40 holds at L
  EXPECT_EQ(outcome([&] { (void)qr_matrix(digits, Ecc::L); }),
            "error: making the QR code for \"" + digits + "\": input data is too large");
  EXPECT_EQ(outcome([&] { (void)qr_matrix(std::string(7089, '1'), Ecc::L); }), "ok");
  // A refusal is remembered and given again the same way.
  const std::string text(3000, 'x');
  const std::string first = outcome([&] { (void)qr_matrix(text, Ecc::H); });
  EXPECT_EQ(first, "error: making the QR code for \"" + text + "\": input data is too large");
  EXPECT_EQ(outcome([&] { (void)qr_matrix(text, Ecc::H); }), first);
  EXPECT_EQ(outcome([&] { (void)qr_matrix("say \"hi\"\n" + std::string(3000, 'y'), Ecc::H); })
                .substr(0, 43),
            "error: making the QR code for \"say \\\"hi\\\"\\n");
}

TEST(QrMatrix, CacheKeepsRecentCodesWithinItsBound) {
  const auto a = qr_matrix("cache-A", Ecc::M);
  EXPECT_EQ(qr_matrix("cache-A", Ecc::M), a) << "the same symbol object, not encoded again";
  EXPECT_NE(qr_matrix("cache-A", Ecc::H), a);
  // Many other codes later the first one has been let go, and is made afresh (equal).
  for (int k = 0; k < 200; ++k) (void)qr_matrix("filler-" + std::to_string(k), Ecc::M);
  const auto again = qr_matrix("cache-A", Ecc::M);
  EXPECT_NE(again, a);
  EXPECT_EQ(again->modules, a->modules);
}

TEST(QrMatrix, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint8_t>> got(8);
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 300; ++k) {
        const auto m = qr_matrix("T-" + std::to_string(k % 90), Ecc::Q);
        if (k == 299) got[t] = m->modules;
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(got[0], qr_matrix("T-29", Ecc::Q)->modules);
}

TEST(PageSpans, JoinsCloseSpansAndRefusesSplits) {
  // Rooms 16 + 12.5 and a 20 mm gap: spans closer than 48.5 mm share a page.
  using Spans = std::vector<std::pair<double, double>>;
  EXPECT_EQ(page_spans(Spans{{400, 500}, {20, 120}, {200, 300}}, 300, 16, 12.5, 20),
            (Spans{{20, 120}, {200, 300}, {400, 500}}));
  EXPECT_EQ(page_spans(Spans{{20, 120}, {160, 200}}, 300, 16, 12.5, 20), (Spans{{20, 200}}));
  EXPECT_EQ(page_spans(Spans{{20, 120}, {168.5, 200}}, 300, 16, 12.5, 20), (Spans{{20, 200}}));
  EXPECT_EQ(page_spans(Spans{}, 300, 16, 12.5, 20), Spans{});
  EXPECT_EQ(outcome([&] { (void)page_spans(Spans{{20, 120}, {300, 320}, {320.5, 700}}, 300, 16, 12.5, 20); }),
            "error: the pieces from 300 mm run 400 mm with no room between them for page marks: a page of this cutter "
            "holds 271.5 mm of pieces between its marks. Nest again, or make them shorter.");
  EXPECT_EQ(outcome([&] { (void)page_spans(Spans{{0, 10}}, 28, 16, 12.5, 20); }),
            "error: a 28 mm page has no room for content after 16.0 + 12.5 mm of marks");
}

TEST(PiecesBox, SwapsTurnedSides) {
  layout::Layout l;
  layout::JobItem item;
  item.width_mm = 30;
  item.height_mm = 10;
  l.items.push_back(item);
  l.placements = {{0, 5, 5, layout::Rotation::quarters(0)}, {0, 100, 50, layout::Rotation::quarters(3)}};
  const std::vector<size_t> both{0, 1}, second{1};
  EXPECT_EQ(pieces_box(l, both), (Box{{5, 5}, {110, 80}}));
  EXPECT_EQ(pieces_box(l, second), (Box{{100, 50}, {110, 80}}));
  EXPECT_FALSE(pieces_box(l, {}));
  l.placements.push_back({7, 0, 0, {}});
  EXPECT_EQ(outcome([&] { (void)placed_box(l, 2); }), "error: placement refers to missing item 7");
}

}  // namespace
}  // namespace corvel_core::cutter::marking
