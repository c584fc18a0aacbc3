#include "vask/commands/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vask_commands::search {
namespace {

Candidate make(std::string_view id, std::string_view label, std::string_view group = "",
               std::vector<std::string_view> words = {}, std::string_view help = "", bool ready = true) {
  return Candidate{id, label, help, std::move(words), group, ready};
}

TEST(Search, ScoresOneText) {
  struct Case {
    std::string_view query, text;
    uint32_t want;
  };
  const Case cases[] = {
      {"zoom", "Zoom in", 993},  // prefix: 1000 minus the length
      {"in", "Zoom in", 800},    // a word starts with it
      {"oom", "Zoom in", 600},   // inside
      {"zmi", "Zoom in", 260},   // a subsequence with two gaps
      {"zoim", "Zoom in", 450},  // one typo in a word of four or more characters
      {"zomo", "Zoom in", 0},    // two edits from "zoom": no typo match
      {"zx", "Zoom in", 0},
      {"", "Zoom in", 1},
      {"éc", "Mode Écran", 800},           // Unicode case and words
      {"ep", "Export", 280},               // one gap
      {"aaaaaaaaaaaaaaaaa", "a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a", 0},  // no word one typo away
  };
  for (const auto& c : cases) EXPECT_EQ(command_score(c.query, c.text), c.want) << c.query << " / " << c.text;
  // Subsequences bottom out at 10: sixteen gaps.
  EXPECT_EQ(score("abcdefghijklmnopq", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q"), 10u);
  EXPECT_EQ(score("abc", "a-b-c"), 260u);
  // Prefixes score at least 500, however long the text.
  EXPECT_EQ(score("a", std::string(600, 'A')), 500u);
  EXPECT_EQ(score("a", std::string(20, 'A')), 980u);
}

TEST(Search, EditDistanceLowersAndCutsTheText) {
  EXPECT_EQ(edit_distance(U"zoom", "ZOOM"), 0u);
  EXPECT_EQ(edit_distance(U"abc", ""), 3u);
  EXPECT_EQ(edit_distance(U"", "abc"), 3u);
  EXPECT_EQ(edit_distance(U"kitten", "Sitting"), 3u);
  EXPECT_EQ(edit_distance(std::u32string(128, U'a'), std::string(300, 'A')), 0u);
}

TEST(Search, CandidateKindsOfMatch) {
  struct Case {
    std::string_view query;
    Candidate candidate;
    uint32_t want;
  };
  const Case cases[] = {
      {"open", make("file.open", "Open..."), 1'000'000},
      {"open", make("file.open", "  Open......  "), 1'000'000},
      {"open", make("file.open", "Open\u2026"), 993},  // "…" is not three full stops
      {"zoom", make("view.zoom_in", "View zoom in"), 800},
      {"zoom", make("view.zoom_in", "Fit sheet"), 720},  // the identifier alone: nine tenths of 800
      {"zoom", make("a.b", "Fit sheet", "Zoom"), 332},   // the group alone: a third of 996
      {"imp", make("file.add_artwork", "Add artwork\u2026", "File", {"import", "image"}, "Places image files."), 700},
      {"sh", make("file.add_artwork", "Add artwork\u2026", "File", {}, "Places files on the sheet."), 250},
      {"s", make("file.add_artwork", "Add artwork\u2026", "File", {}, "Places files on the sheet."), 0},
      {"on sh", make("file.add_artwork", "Add artwork\u2026", "File", {}, "Places files on the sheet."), 250},
      {"on sx", make("file.add_artwork", "Add artwork\u2026", "File", {}, "Places files on the sheet."), 0},
      // Unicode white space parts the query as a blank does.
      {"on\u00a0sh", make("file.add_artwork", "Add artwork\u2026", "File", {}, "Places files on the sheet."), 250},
      {"imp\u2003ima", make("file.add_artwork", "Add artwork\u2026", "File", {"import", "image"}), 700},
  };
  for (const auto& c : cases) EXPECT_EQ(score_candidate(c.query, c.candidate), c.want) << c.query;
}

TEST(Search, EmptyQueryKeepsAllReadyFirstThenRecent) {
  const std::vector<Candidate> cands = {
      make("c", "Cut", "", {}, "", false), make("b", "Bold"), make("a", "Apply", "", {}, "", false),
      make("d", "Draw"),
  };
  EXPECT_EQ(rank("", cands, {}), (std::vector<size_t>{1, 3, 2, 0}));
  // The second recent entry adds 1999: a command that can't run outranks the ready ones.
  const std::vector<std::string_view> recent = {"x", "c"};
  EXPECT_EQ(rank("  ", cands, recent), (std::vector<size_t>{0, 1, 3, 2}));
  // An equal label wins; with a query recency adds at most 100, enough to pass 996 with 990.
  const std::vector<Candidate> two = {make("d", "Draw board"), make("b", "Draw")};
  EXPECT_EQ(rank(" DRAW ", two, {}), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(rank("\u3000DRAW\u2029", two, {}), (std::vector<size_t>{1, 0}));
  const std::vector<std::string_view> d_recent = {"d"};
  EXPECT_EQ(rank("dra", two, d_recent), (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(rank("qqq", two, {}).empty());
}

TEST(Search, BothSortsGiveOneOrder) {
  std::vector<Candidate> cands;
  const std::string_view labels[] = {"Zoom", "Align", "Cut", "Align", "Mark"};
  for (size_t i = 0; i < 105; ++i) cands.push_back(make("x", labels[i % 5]));
  std::vector<detail::Ranked> pairs;
  for (size_t i = 0; i < 105; ++i) pairs.push_back({static_cast<uint32_t>(100 + (i * 7) % 3), i});
  std::shuffle(pairs.begin(), pairs.end(), std::mt19937(7));
  auto by_insertion = pairs, by_merging = pairs;
  detail::sort_by_insertion(by_insertion, cands);
  detail::sort_by_merging(by_merging, cands);
  std::vector<size_t> a, b;
  for (const auto& p : by_insertion) a.push_back(p.position);
  for (const auto& p : by_merging) b.push_back(p.position);
  EXPECT_EQ(a, b);
  for (size_t i = 1; i < by_insertion.size(); ++i) {
    const auto &x = by_insertion[i - 1], &y = by_insertion[i];
    ASSERT_TRUE(x.total > y.total || (x.total == y.total && cands[x.position].label <= cands[y.position].label));
  }
}

TEST(Search, Closest) {
  struct Case {
    std::string_view id;
    std::vector<std::string_view> candidates;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"rip.star", {"rip.stop", "rip.start"}, "rip.start"},
      {"xy", {"xy", "xz"}, std::nullopt},
      {"RIP.START ", {"rip.start"}, "rip.start"},
      {"abcd", {"abcf", "abce"}, "abce"},            // equal distances: byte order
      {"abcdef", {"abcxyz"}, std::nullopt},           // 3 edits, limit 2 up to six characters
      {"abcdef", {"abcdxy"}, "abcdxy"},
      {"abcdefg", {"abcdxyz"}, "abcdxyz"},            // limit 3 above
      {"abcdefg", {"abcwxyz"}, std::nullopt},
      {"abc", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(closest(c.id, c.candidates), c.want) << c.id;
}

}  // namespace
}  // namespace vask_commands::search
