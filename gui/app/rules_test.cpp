/*
 * Checks the rules with small hand-made inputs whose results can be worked out by eye. Nesting
 * runs against lambdas that stand in for the nester and record what they were handed, so no real
 * layout is computed. The open items test is the one that touches the disk: it copies shipped
 * printer and media files into a scratch folder and saves overrides beside them. Expected pending
 * ids are read from those copies rather than written out, so the test follows the shipped files as
 * they change.
 */
#include "gui/app/rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/packs/overrides.hpp"
#include "core/packs/pending.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/base/error.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;
using corvel_core::layout::Placement;

// Same size for each item, since these tests look only at ids, copies and order.
JobItem item(std::string id, uint32_t copies) {
  JobItem i;
  i.id = std::move(id);
  i.copies = copies;
  i.width_mm = 10;
  i.height_mm = 10;
  return i;
}

std::vector<std::string> ids(const std::vector<JobItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

TEST(Rules, RenestingNestsOnlyItemsWithCopiesAndKeepsTheRestAfterThem) {
  Layout sheet;
  // Items with and without copies alternate, so a split that lost the order within either group
  // would show.
  sheet.items = {item("a", 0), item("b", 2), item("c", 0), item("d", 1)};
  const RenestSplit split = split_for_renest(sheet.items);
  EXPECT_EQ(ids(split.nested), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(ids(split.idle), (std::vector<std::string>{"a", "c"}));

  std::vector<std::string> handed;
  auto nester = [&](std::vector<JobItem> items) {
    // Recorded before the move below empties the list.
    handed = ids(items);
    Layout out;
    out.items = std::move(items);
    // Two placements of item 0 (b) and one of item 1 (d), matching their copies. The indexes count
    // within the handed list, so they stay right only if a and c are appended behind it.
    out.placements = {Placement{0, 0, 0, {}}, Placement{0, 0, 20, {}}, Placement{1, 0, 40, {}}};
    return out;
  };
  const auto nested = renested(sheet, nester);
  ASSERT_TRUE(nested);
  EXPECT_EQ(handed, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(ids(nested->items), (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_EQ(nested->placements.size(), 3u);
  for (const auto& p : nested->placements) EXPECT_LT(p.item, 2u);  // the zero-copy items stay unplaced

  // No item with copies: the nester is never asked and nothing changes.
  Layout idle;
  idle.items = {item("a", 0), item("c", 0)};
  bool asked = false;
  EXPECT_FALSE(renested(idle, [&](std::vector<JobItem>) {
    asked = true;
    return Layout{};
  }));
  EXPECT_FALSE(asked);
  // A sheet with no items at all takes the same early way out as one with only idle items.
  EXPECT_FALSE(renested(Layout{}, nester));

  // A failing nester's error comes through whole, for the error notice.
  try {
    renested(sheet, [](std::vector<JobItem>) -> Layout {
      // The added context is displayed ahead of the message, which gives the "nesting sheet: "
      // part of the expected text.
      throw vask_base::Error("piece b is wider than the film").add_context("nesting sheet");
    });
    // Reached only if renested swallowed the error.
    FAIL() << "no error";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(could_not_nest(e), "Could not nest: nesting sheet: piece b is wider than the film");
  }
}

// One row for no ink, one for all inks and one for each ink alone. The odd alphas 128 and 7 show
// that alpha is copied and doesn't scale the colours.
TEST(Rules, CmykPixelsBecomeThumbnailColours) {
  struct Case {
    std::array<uint8_t, 5> in;
    std::array<uint8_t, 4> want;
  } cases[] = {
      {{0, 0, 0, 0, 255}, {255, 255, 255, 255}},
      {{255, 255, 255, 255, 128}, {0, 0, 0, 128}},
      {{255, 0, 0, 0, 255}, {0, 158, 224, 255}},
      {{0, 255, 0, 0, 255}, {224, 0, 132, 255}},
      {{0, 0, 255, 0, 7}, {255, 230, 0, 7}},
      {{0, 0, 0, 255, 255}, {30, 30, 30, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmyk_pixel(std::span<const uint8_t, 5>(c.in)), c.want)
        << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]) << " " << int(c.in[3]);
  }
  // Twelve bytes: pixels start at 0 and 5, and the two bytes from 10 on produce no output, leaving
  // eight bytes.
  const std::vector<uint8_t> two = {0, 0, 0, 0, 255, 255, 0, 0, 0, 255, 9, 9};  // a partial third pixel
  EXPECT_EQ(cmyk_thumbnail(two), (std::vector<uint8_t>{255, 255, 255, 255, 0, 158, 224, 255}));
}

TEST(Rules, OpenItemsLeaveOutWhatTheOverridesVerified) {
  const Scratch scratch("rules");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "user");
  const fs::path printer = dir / "rezura-dtf-60.toml", media = dir / "dtf-standard.toml";
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml", printer, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml", media, fs::copy_options::overwrite_existing);
  const auto all = corvel_core::packs::pending_in_files({printer, media});
  // The test later verifies all[1], so it has to stop here if the files list fewer than two
  // pending items.
  ASSERT_GE(all.size(), 2u);

  // Without a printer the answer is empty even though the media file has been given.
  EXPECT_TRUE(open_items(std::nullopt, media, dir / "user").empty());
  EXPECT_EQ(open_items(printer, media, std::nullopt), all);
  EXPECT_EQ(open_items(printer, media, dir / "user"), all);  // no overrides yet
  EXPECT_EQ(open_items(printer, std::nullopt, dir / "user"), corvel_core::packs::pending_in_files({printer}));

  corvel_core::packs::Overrides o;
  // One id that is pending and one extra, which must remove nothing. The expected list is then the
  // full one less its second entry, in the same order.
  o.verified = {all[1], "R99"};
  o.save_in(dir / "user", printer);
  std::vector<std::string> want = all;
  want.erase(want.begin() + 1);
  EXPECT_EQ(open_items(printer, media, dir / "user"), want);
}

// Covers dropped parts, a root against a relative path, "..", letter case and an extension.
TEST(Rules, PathsAreTheSameWhenTheirStepsAre) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a/b", "a/b", true},     {"a/b/", "a/b", true},   {"a//b", "a/b", true},  {"a/./b", "a/b", true},
      {"./a/b/.", "a/b", true}, {"/a/b", "a/b", false},  {"a/../b", "b", false}, {"a/b", "a/c", false},
      {"A/b", "a/b", false},    {"a/b.toml", "a/b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " against " << c.b;
    // Asked both ways round, as the answer must not depend on which path comes first.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " against " << c.a;
  }
}

TEST(Rules, PackEntriesNameTheirKindAndTheNoticeLine) {
  corvel_core::packs::Installed installed;
  // These versions differ from those in the updates on purpose: printers-x is "1" here and "1.0"
  // there, and the entry must show the update's "1.0".
  installed.versions = {{"both", "1"}, {"printers-x", "1"}, {"cut-y", "2"}};
  installed.cutter_packs = {"both", "cut-y"};
  // The last id, new-pack, is in neither installed list and has an empty installed version; it
  // still gets an entry, as a printer pack.
  const std::vector<vask_update::legacy::PackUpdate> updates = {
      {"printers-x", "1.0", "1.1"}, {"both", "2", "3"}, {"cut-y", "0.9", "1.0"}, {"new-pack", "", "1"}};
  const auto entries = pack_entries(updates, installed);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (PackEntry{"Printer pack", "printers-x", "1.0", "1.1"}));
  EXPECT_EQ(entries[1].kind, "Cutter pack");  // an id of both kinds is the cutter's
  EXPECT_EQ(entries[2].kind, "Cutter pack");
  EXPECT_EQ(entries[3].kind, "Printer pack");
  EXPECT_EQ(pack_line(entries[0]), "Printer pack printers-x: 1.0 → 1.1");
}

}  // namespace
}  // namespace corvel_gui::app
