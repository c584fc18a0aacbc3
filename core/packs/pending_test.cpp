/*
 * Checks the marker search on literal text, the display order, the joining of several files and
 * the removal of verified tags. pending_tags gets its text directly, while the functions that take
 * paths get files in temporary folders. The expected order is written out here a second time, so a
 * change to the library's table must be repeated in this file.
 */
#include "core/packs/pending.hpp"

#include <gtest/gtest.h>

#include "core/packs/overrides.hpp"
#include "core/packs/packs.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::packs {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;
using Markers = std::map<std::string, std::vector<std::string>>;

// Whole maps are compared, so an extra tag or key fails a case just as a missing one does, and the
// order of the keys under a tag counts.
TEST(PendingTags, Cases) {
  struct Case {
    const char* why;
    const char* text;
    Markers want;
  };
  // Malformed markers fail at different points: "P1, P2" and " P4" contain characters a tag can't
  // have, "P" is too short, "PENDING_PRINTER (P6)" lacks the parenthesis right behind the word,
  // and the last one is never closed. In the multi-line array, "[720, 720],  # ..." is cut at "#"
  // to "720, 720],"; its final comma keeps the inner bracket from being stripped. The line "]"
  // opens no section, so z still gets that odd prefix.
  const Case cases[] = {
      {"two markers on one key", "[prn]\nxdpi = 720  # PENDING_PRINTER(P4) PENDING_PRINTER(P6)\n",
       {{"P4", {"prn.xdpi"}}, {"P6", {"prn.xdpi"}}}},
      {"a comment under an array of tables, a header line",
       "[[channels]]\n# order PENDING_PRINTER(P1)\nname = \"C\"\n[roll]  # PENDING_PRINTER(P11)\n",
       {{"P1", {"channels"}}, {"P11", {"roll"}}}},
      {"before any header", "name = \"X\"  # PENDING_PRINTER(P2)\n# PENDING_PRINTER(R3)\n",
       {{"P2", {"name"}}, {"R3", {""}}}},
      {"malformed markers",
       "a = 1 # PENDING_PRINTER(P1, P2) PENDING_PRINTER(p3) PENDING_PRINTER( P4) PENDING_PRINTER(P)\n"
       "b = 2 # PENDING_PRINTER(X5) PENDING_PRINTER (P6) PENDING_PRINTER(R)\n"
       "c = 3 # pending_printer(P7) PENDING_PRINTER(P8\n",
       {}},
      {"an unclosed marker before a closed one", "d = 4 # PENDING_PRINTER(P8 PENDING_PRINTER(P9)\n", {{"P9", {"d"}}}},
      {"a bad one first does not hide a good one", "e = 5 # PENDING_PRINTER(P1x) PENDING_PRINTER(R10)\n",
       {{"R10", {"e"}}}},
      {"a marker inside a marker", "f = 6 # PENDING_PRINTER(PENDING_PRINTER(P5))\n", {{"P5", {"f"}}}},
      {"one key once, two keys in order",
       "[drops]\nx = 1 # PENDING_PRINTER(P3)\nx = 1 # PENDING_PRINTER(P3)\ny = 2 # PENDING_PRINTER(P3)\n"
       "# PENDING_PRINTER(P3)\n",
       {{"P3", {"drops.x", "drops.y", "drops"}}}},
      {"leading zero is another tag", "a = 1 # PENDING_PRINTER(P01) PENDING_PRINTER(P1)\n",
       {{"P01", {"a"}}, {"P1", {"a"}}}},
      {"dotted and array headers, comment behind them",
       "[ink_limits.channel_percent]  # limits\nO = 90 # PENDING_PRINTER(R7)\n[[separation.inks]] # x [y]\n"
       "strength = 1.0 # PENDING_PRINTER(R6)\n",
       {{"R6", {"separation.inks.strength"}}, {"R7", {"ink_limits.channel_percent.O"}}}},
      {"keys as written, CRLF lines, indentation",
       "[t]\r\n  \"q k\" = 1 # PENDING_PRINTER(P9)\r\n\ta.b = 2 # PENDING_PRINTER(P9)\r\n",
       {{"P9", {"t.\"q k\"", "t.a.b"}}}},
      {"multi-line array: opening line and continuation line",
       "[prn]\nresolutions = [  # PENDING_PRINTER(P4)\n    [720, 720],  # PENDING_PRINTER(P4)\n"
       "    720,  # PENDING_PRINTER(P6)\n]\nz = 1 # PENDING_PRINTER(P1)\n",
       // An inner array on a line of its own reads as a header and becomes the section.
       {{"P1", {"720, 720],.z"}},
        {"P4", {"prn.resolutions", "720, 720],"}},
        {"P6", {"720, 720],.720,  # PENDING_PRINTER(P6)"}}}},
      {"Unicode white space is trimmed", "[w]\n\u3000k = 1 # PENDING_PRINTER(P2)\u00a0\n", {{"P2", {"w.k"}}}},
      {"no final newline", "[w]\nk = 1 # PENDING_PRINTER(P2)", {{"P2", {"w.k"}}}},
      {"no markers", "[w]\nk = 1\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pending_tags(c.text), c.want) << c.why;
}

TEST(DisplayOrder, FixedTable) {
  const std::vector<std::string> order{"P13", "P1",  "P2",  "P4",  "P6", "P3",  "P7",  "P10", "P8", "P9", "P11", "P14",
                                       "P16", "P5",  "P12", "P15", "R1", "R2",  "R3",  "R5",  "R7", "R6", "R4"};
  for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(display_position(order[k]), k) << order[k];
  // Tags are compared as text, so "P01" is not "P1" and falls outside the table like the others.
  for (const char* other : {"P17", "R10", "P01", "X1", ""}) EXPECT_EQ(display_position(other), 23u) << other;

  // Every tag, marked in reverse order across two files, comes back in display order.
  TempDir t;
  std::string a, b;
  // k runs from 22 down to 0; testing before the decrement keeps the unsigned counter from
  // wrapping inside the body. Odd positions go to a and even ones to b, so a starts with R6 (21)
  // and b with R4 (22), and neither file alone has the full order.
  for (size_t k = order.size(); k-- > 0;) (k % 2 ? a : b) += "k" + std::to_string(k) + " = 1 # PENDING_PRINTER(" + order[k] + ")\n";
  write_file(t / "a.toml", a);
  write_file(t / "b.toml", b);
  // P13 is marked in b.toml and also added by the rule for P items, yet it must come back once.
  EXPECT_EQ(pending_in_files({t / "a.toml", t / "b.toml"}), order);
}

TEST(PendingInFiles, Cases) {
  struct Case {
    const char* why;
    std::vector<std::string> texts;  // one file each; "missing" for none
    std::vector<std::string> want;
  };
  // No text here marks P13, so wherever it is expected it was added because of another P item.
  // P17, P20 and R10 share position 23, which leaves their order to the text.
  const Case cases[] = {
      {"R items alone give no P13", {"a = 1 # PENDING_PRINTER(R2)\n", "b = 1 # PENDING_PRINTER(R1)\n"}, {"R1", "R2"}},
      {"any P item opens P13", {"a = 1 # PENDING_PRINTER(P5)\n"}, {"P13", "P5"}},
      {"tags outside the table after R4, by text",
       {"a = 1 # PENDING_PRINTER(R10) PENDING_PRINTER(P20)\n", "b = 1 # PENDING_PRINTER(P17) PENDING_PRINTER(R4)\n"},
       {"P13", "R4", "P17", "P20", "R10"}},
      {"each tag once", {"a = 1 # PENDING_PRINTER(P2)\n", "b = 1 # PENDING_PRINTER(P2)\n"}, {"P13", "P2"}},
      {"missing files add nothing", {"missing", "missing"}, {}},
      {"a file that isn't UTF-8 adds nothing", {"a = \"\xff\" # PENDING_PRINTER(P2)\n", "b = 1 # PENDING_PRINTER(R1)\n"},
       {"R1"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case makes sure that a "missing" file isn't one left by the case
    // before.
    TempDir t;
    std::vector<fs::path> files;
    for (size_t k = 0; k < c.texts.size(); ++k) {
      files.push_back(t / ("f" + std::to_string(k) + ".toml"));
      // The path of a missing file is still passed on; just the file itself isn't written.
      if (c.texts[k] != "missing") write_file(files.back(), c.texts[k]);
    }
    EXPECT_EQ(pending_in_files(files), c.want) << c.why;
  }
  TempDir t;
  // The path exists here but can't be read as text, and it must be skipped like a missing file.
  fs::create_directories(t / "folder.toml");
  EXPECT_TRUE(pending_in_files({t / "folder.toml"}).empty());
}

TEST(PackPending, LeavesOutVerifiedItems) {
  TempDir t;
  Pack pack;
  pack.printer_path = t / "printer.toml";
  // The missing file stands between the two real ones, so finding R2 shows that the search goes on
  // after a failed read.
  pack.media_paths = {t / "missing.toml", t / "media.toml"};
  write_file(pack.printer_path, "[prn]\nxdpi = 720 # PENDING_PRINTER(P5)\n");
  write_file(pack.media_paths[1], "[white]\ndensity = 0.9 # PENDING_PRINTER(R2)\n");
  Overrides o;
  EXPECT_EQ(pack.pending(o), (std::vector<std::string>{"P13", "P5", "R2"}));
  // R9 is marked in no file, so verifying it changes nothing. P13 goes although P5, which caused
  // it to be added, is still open.
  o.verified = {"P13", "R9"};
  EXPECT_EQ(pack.pending(o), (std::vector<std::string>{"P5", "R2"}));
  o.verified = {"P13", "P5", "R2"};
  EXPECT_TRUE(pack.pending(o).empty());
}

}  // namespace
}  // namespace corvel_core::packs
