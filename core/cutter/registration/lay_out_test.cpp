/*
 * Pins down the marks, pages, codes and error texts that lay_out, marks_for and mark_one give for
 * small hand-made sheets. The helpers build the input: sheet makes a layout from a list of pieces,
 * while points and squares make the two registrations with marks. outcome turns a call into a
 * string, so accepted and refused layouts can share one table. The expected numbers follow from
 * the helpers' default sizes, so changing a default shifts positions and messages in many tests.
 */
#include "core/cutter/registration/lay_out.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace corvel_core::cutter::registration {
namespace {

using marking::Marking;
using marking::PageWindow;

// Position and size in millimetres, with the size given before turning: {150, 20, 50, 40, 1} takes
// up 40 across and 50 along.
struct Piece {
  double x, y, w, h;
  unsigned quarters = 0;
};

// A sheet with one item per piece.
layout::Layout sheet(double width, double length, std::vector<Piece> pieces) {
  layout::Layout l;
  l.name = "sheet";
  l.sheet_width_mm = width;
  l.sheet_length_mm = length;
  for (const Piece& p : pieces) {
    layout::JobItem item;
    // The count before the push is the new item's index, so the first piece becomes item0.
    item.id = "item" + std::to_string(l.items.size());
    item.source = item.id + ".png";
    item.width_mm = p.w;
    item.height_mm = p.h;
    // The placement refers to its item by index, so it has to be added before the item is pushed;
    // afterwards size() would point one past it.
    l.placements.push_back({l.items.size(), p.x, p.y, layout::Rotation::quarters(p.quarters)});
    l.items.push_back(item);
  }
  return l;
}

// Points of 5 mm at 10 mm out, a 12 mm code 3 mm from mark 1: 16 mm above, 12.5 mm below
// and beside the pieces.
Registration points(bool per_page = false, double outset = 10, uint32_t quiet = 2) {
  // The code is centred on mark 1's line, so it sets the room above: 10 mm out plus half of 12 is
  // 16. Elsewhere half a mark counts: 10 plus 2.5 is 12.5.
  Registration::PointsQr p;
  p.mark = {MarkShape::Circle, 5, outset};
  p.code.size_mm = 12;
  p.code.gap_mm = 3;
  p.code.quiet_modules = quiet;
  p.per_page = per_page;
  return p;
}

// By default each band of marks, above and below the pieces, takes 5 + 2 = 7 mm.
Registration squares(double size = 5, double gap = 2) { return Registration::CornerSquares{size, gap}; }

// Gives "ok" or the error's display text. Only vask_base::Error is caught; another exception
// escapes and fails the test.
template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

TEST(LayOut, ThreePagesCarryNumberedCodes) {
  // The pieces are listed out of order along the sheet, so page_of has to map each placement to
  // its page instead of counting up. Even two neighbours need too much for a 300 mm page: 20 to
  // 300 is 280 mm, plus 28.5 mm of marks makes 308.5.
  const layout::Layout l = sheet(300, 520, {{20, 400, 100, 100}, {20, 20, 100, 100}, {20, 200, 100, 100}});
  const Marking m = lay_out(points(true), l, PageWindow{300, 20}, false, "ABC12");
  ASSERT_EQ(m.pages.size(), 3u);
  EXPECT_EQ(m.page_of, (std::vector<size_t>{2, 0, 1}));
  EXPECT_TRUE(m.per_page);
  EXPECT_EQ(m.system, MarkSystem::PointsQr);
  // Four marks for each of three pages. The assertion stops the test before the marks are indexed
  // below.
  ASSERT_EQ(m.marks.size(), 12u);
  const char* texts[] = {"ABC12-1", "ABC12-2", "ABC12-3"};
  for (size_t i = 0; i < 3; ++i) {
    const marking::MarkedPage& p = m.pages[i];
    EXPECT_EQ(p.code_text, texts[i]);
    ASSERT_TRUE(p.code);
    EXPECT_EQ(p.code->payload, texts[i]);
    EXPECT_EQ(p.code->page, i);
    // Marks are stored page after page, so page 1 owns indices 4 to 7 and its mark 1 is index 4,
    // counted over the whole list and not within the page.
    EXPECT_EQ(p.marks, (marking::IndexRange{4 * i, 4 * i + 4}));
    EXPECT_EQ(p.mark_one, 4 * i);
    // Pages follow the sheet from the lead edge, whatever order the placements came in.
    const double top = std::array{20.0, 200.0, 400.0}[i];
    EXPECT_EQ(p.pieces, (marking::Box{{20, top}, {120, top + 100}}));
    EXPECT_EQ(p.along, (std::pair<double, double>{top - 16, top + 112.5}));
  }
  // Marks centred on the box corners pushed out 10 mm; the code right of mark 1, centred on
  // its line: 2.5 + 3 + 6 mm from its centre.
  EXPECT_EQ(m.marks[0], (plan::Mark{{7.5, 7.5}, 5, MarkShape::Circle}));
  // The box ends at x 120; 10 mm out puts the centre at 130, and half of 5 mm back gives the
  // corner at 127.5.
  EXPECT_EQ(m.marks[1], (plan::Mark{{127.5, 7.5}, 5, MarkShape::Circle}));
  EXPECT_EQ(m.marks[2], (plan::Mark{{7.5, 127.5}, 5, MarkShape::Circle}));
  EXPECT_EQ(m.marks[3], (plan::Mark{{127.5, 127.5}, 5, MarkShape::Circle}));
  // Mark 1's centre is (10, 10). The code's centre lies 11.5 mm to the right, at 21.5; taking off
  // half of 12 mm gives the corner (15.5, 4).
  EXPECT_EQ(m.pages[0].code->at_mm, (plan::Point{15.5, 4}));
  EXPECT_EQ(m.pages[0].code->size_mm, 12);
  EXPECT_FALSE(m.pages[0].code->mirrored);
  EXPECT_EQ(m.codes().size(), 3u);
}

TEST(LayOut, CodeTextsAndPayloads) {
  const layout::Layout l = sheet(300, 300, {{20, 20, 100, 100}});
  const Marking one = lay_out(points(true), l, PageWindow{300, 20}, false, "ABC12");
  ASSERT_EQ(one.pages.size(), 1u);
  // A single page gets no "-1" suffix, even with per-page marks on.
  EXPECT_EQ(one.pages[0].code_text, "ABC12");
  EXPECT_EQ(one.pages[0].code->payload, "ABC12");

  // Previews pass no code: the payload is the product's.
  const Marking preview = lay_out(points(), l, PageWindow{std::nullopt, 0}, false, std::nullopt);
  // The page's text stays empty in a preview although the code has a payload: the two fields are
  // set apart.
  EXPECT_FALSE(preview.pages[0].code_text);
  EXPECT_EQ(preview.pages[0].code->payload, "tavelon");

  // Codes off: no code, everything else unchanged.
  layout::Layout off = l;
  off.marks.qr_off = true;
  const Marking no_code = lay_out(points(), off, PageWindow{}, false, "ABC12");
  EXPECT_FALSE(no_code.pages[0].code);
  // Switching codes off removes the drawn code but keeps the page's text.
  EXPECT_EQ(no_code.pages[0].code_text, "ABC12");
  EXPECT_TRUE(no_code.codes().empty());
  // The preview was laid out with codes on, so equal marks show that the switch doesn't move them.
  EXPECT_EQ(no_code.marks, preview.marks);
}

// The marks keep their places; mark 1 goes to the right-hand one, and the code sits on its left so
// that it stays above the pieces.
TEST(LayOut, MirroredPrintPutsMarkOneAndTheCodeOnTheRight) {
  const layout::Layout l = sheet(300, 300, {{20, 20, 100, 100}});
  const Marking m = lay_out(points(), l, PageWindow{}, true, "ABC12");
  EXPECT_TRUE(m.mirrored);
  EXPECT_EQ(m.pages[0].mark_one, 1u);  // top-right
  ASSERT_TRUE(m.pages[0].code);
  EXPECT_TRUE(m.pages[0].code->mirrored);
  // Left of mark 1's centre (130, 10) by 11.5 mm, so its corner is at 118.5 − 6.
  EXPECT_EQ(m.pages[0].code->at_mm, (plan::Point{112.5, 4}));
}

TEST(LayOut, Messages) {
  // Pieces at 20 less 16 mm of marks start at 4, which is 6 mm short of a 10 mm label. That
  // matches the unlabelled case with pieces at 10, where the marks would start at -6.
  layout::Layout labelled = sheet(300, 300, {{20, 20, 100, 100}});
  labelled.marks.label = true;
  labelled.marks.label_height_mm = 10;
  // The squares start at 20 - 7 = 13, 2 mm inside a 15 mm label.
  layout::Layout squares_labelled = sheet(300, 300, {{20, 20, 100, 100}});
  squares_labelled.marks.label = true;
  squares_labelled.marks.label_height_mm = 15;
  // Longer than the 4296 alphanumeric characters the largest QR symbol can hold, so the encoder
  // has to refuse it.
  std::string huge(5000, 'A');
  layout::Layout codes_off = sheet(300, 300, {{20, 20, 100, 100}});
  codes_off.marks.qr_off = true;
  struct Case {
    const char* what;
    Registration reg;
    layout::Layout layout;
    PageWindow window;
    std::optional<std::string> code;
    // The whole text is compared, so a change of wording or rounding in a message has to be made
    // here too.
    std::string expected;
  };
  // Distances come from the box and the marks' room. Below: 120 + 12.5 = 132.5 on a 130 mm sheet,
  // 2.5 over. Left: 10 - 12.5 is 2.5 short. Just fitting: 16 + 271.5 + 12.5 = 300. A code over the
  // cut line: half of 12 mm is 6, 1 more than an outset of 5. Squares with a 2.4 mm gap need 7.4
  // mm, printed as 7 because that figure has no decimals, while the 2.4 mm still missing above
  // pieces at 5 keeps one.
  const Case cases[] = {
      {"fits", points(), sheet(300, 300, {{20, 20, 100, 100}}), {}, "A", "ok"},
      {"points, nothing", points(), sheet(300, 300, {}), {}, "A", "error: nothing to cut"},
      {"squares, nothing", squares(), sheet(300, 300, {}), {}, "A", "error: nothing to cut"},
      {"none, nothing", Registration::None{}, sheet(300, 300, {}), {}, "A", "ok"},
      {"unsupported", Registration::GraphtecArms{}, sheet(300, 300, {{20, 20, 100, 100}}), {}, "A",
       "error: Graphtec ARMS marks aren't in Tavelon yet: they come with that cutter. For now choose a cutter with four "
       "corner squares, or four points and a QR code."},
      {"room above, label off", points(), sheet(300, 300, {{20, 10, 100, 100}}), {}, "A",
       "error: contour cut needs 16.0 mm free above the first pieces for this cutter's marks and QR code; move them "
       "down 6.0 mm or raise the lead margin"},
      {"room above the label", points(), labelled, {}, "A",
       "error: contour cut needs 16.0 mm free above the first pieces for this cutter's marks and QR code; move them "
       "down 6.0 mm or raise the lead margin"},
      {"room below", points(), sheet(300, 130, {{20, 20, 100, 100}}), {}, "A",
       "error: contour cut needs 12.5 mm free below the last pieces for this cutter's marks; raise the tail margin by "
       "2.5 mm"},
      {"room left", points(), sheet(300, 300, {{10, 20, 100, 100}}), {}, "A",
       "error: this cutter's marks need 12.5 mm free left of the pieces; move them right 2.5 mm"},
      {"room right, touching the edge", points(), sheet(300, 300, {{200, 20, 100, 100}}), {}, "A",
       "error: this cutter's marks need 12.5 mm free right of the pieces; move them left 12.5 mm"},
      {"too narrow for the code", points(false, 5), sheet(300, 300, {{20, 20, 8, 100}}), {}, std::nullopt,
       "error: the pieces on page 1 are 8.0 mm wide: too narrow for the QR code and its quiet zone beside mark 1 (this "
       "cutter needs 11.1 mm)"},
      {"wide enough for the code", points(false, 6), sheet(300, 300, {{20, 20, 12, 100}}), {}, std::nullopt, "ok"},
      // Centred on mark 1, a code taller than twice the outset reaches over the cut line.
      {"code over the cut line", points(false, 5), sheet(300, 300, {{20, 20, 12, 100}}), {}, std::nullopt,
       "error: this cutter's 12 mm QR code, centred on mark 1 5 mm out from the cut line, reaches 1.0 mm over it: "
       "give its marks an outset of at least 6.0 mm, or make the code smaller"},
      // A quiet zone wider than the gap reaches mark 1 itself, however wide the pieces.
      {"quiet zone past the gap", points(false, 10, 8), sheet(300, 300, {{20, 20, 200, 100}}), {}, std::nullopt,
       "error: the pieces on page 1 are 200.0 mm wide: too narrow for the QR code and its quiet zone beside mark 1 "
       "(this cutter needs 4.6 mm)"},
      {"one page too long", points(), sheet(300, 600, {{20, 20, 100, 480}}), {300, 20}, "A",
       "error: the pieces run 480 mm: with the marks that's longer than this cutter's 300 mm page, and its marks aren't "
       "printed page by page"},
      {"one page just fits", points(), sheet(300, 600, {{20, 20, 100, 271.5}}), {300, 20}, "A", "ok"},
      {"page with no room", points(true), sheet(300, 600, {{20, 20, 100, 100}}), {25, 20}, "A",
       "error: a 25 mm page has no room for content after 16.0 + 12.5 mm of marks"},
      // 0.5 mm apart: closer than the marks of two pages, so one stretch that no page holds.
      {"pieces too close to split", points(true), sheet(300, 600, {{20, 20, 100, 150}, {20, 170.5, 100, 149.5}}),
       {300, 20}, "A",
       "error: the pieces from 20 mm run 300 mm with no room between them for page marks: a page of this cutter holds "
       "271.5 mm of pieces between its marks. Nest again, or make them shorter."},
      {"squares, room above the label", squares(), squares_labelled, {}, "A",
       "error: contour cut needs 7 mm free above the first pieces for the registration marks; move them down 2.0 mm or "
       "raise the lead margin"},
      {"squares, room above", squares(5, 2.4), sheet(300, 300, {{20, 5, 100, 100}}), {}, "A",
       "error: contour cut needs 7 mm free above the first pieces for the registration marks; move them down 2.4 mm or "
       "raise the lead margin"},
      {"squares, room below", squares(), sheet(300, 125, {{20, 20, 100, 100}}), {}, "A",
       "error: contour cut needs 7 mm free below the last pieces for the registration marks; raise the tail margin by "
       "2.0 mm"},
      // Codes off still need a text the encoder can hold.
      {"code too long, codes off", points(), codes_off, {}, huge,
       "error: making the QR code for \"" + huge + "\": input data is too large"},
  };
  // A mismatch doesn't end the loop, and the case's name is printed with it, so one run shows each
  // failing row.
  for (const Case& c : cases)
    EXPECT_EQ(outcome([&] { (void)lay_out(c.reg, c.layout, c.window, false, c.code); }), c.expected) << c.what;
}

TEST(LayOut, CornerSquares) {
  const layout::Layout l = sheet(300, 300, {{40, 30, 100, 60}, {150, 20, 50, 40, 1}});
  // The marks run from 13 to 97, which is 84 mm, so a 100 mm page takes them.
  const Marking m = lay_out(squares(), l, PageWindow{100, 20}, false, "ABC12");
  // The second piece turns 90 degrees: 40 across, 50 along; the pieces end at x 190.
  ASSERT_EQ(m.marks.size(), 4u);
  const auto at = [](double x, double y) { return plan::Mark{{x, y}, 5, MarkShape::Square}; };
  // The pieces' box is (40, 20) to (190, 90). Above: 20 - 7 = 13. Below: 90 + 2 = 92. Right: 190 -
  // 5 = 185. The left squares stay at 0 although the pieces start at 40.
  EXPECT_EQ(m.marks, (std::vector<plan::Mark>{at(0, 13), at(185, 13), at(0, 92), at(185, 92)}));
  ASSERT_EQ(m.pages.size(), 1u);
  EXPECT_EQ(m.pages[0].along, (std::pair<double, double>{13, 97}));
  // Each side of the box can come from a different piece: the first gives the left and bottom, the
  // turned one the top and right.
  EXPECT_EQ(m.pages[0].pieces, (marking::Box{{40, 20}, {190, 90}}));
  EXPECT_EQ(m.pages[0].mark_one, 0u);
  EXPECT_EQ(m.pages[0].code_text, "ABC12");  // as given, even on one page
  // Corner squares carry no QR code, so only the text is set.
  EXPECT_FALSE(m.pages[0].code);
  EXPECT_EQ(m.page_of, (std::vector<size_t>{0, 0}));
  EXPECT_FALSE(m.per_page);

  // Two marks at equal height: mark 1 is the right one on a mirrored print.
  EXPECT_EQ(lay_out(squares(), l, PageWindow{}, true, std::nullopt).pages[0].mark_one, 1u);

  // Narrow pieces: the right marks still leave 10 mm after the left ones.
  const Marking narrow = lay_out(squares(), sheet(300, 300, {{2, 30, 10, 10}}), PageWindow{}, false, std::nullopt);
  // The piece ends at 12, below the minimum of 2 * 5 + 10 = 20, so the right squares start at 20 -
  // 5 = 15.
  EXPECT_EQ(narrow.marks[1].at_mm.x, 15);
}

// Corner squares are printed at the sheet's corners only: a sheet whose marks run longer than
// the cutter's page is refused, since its later pages would be cut against marks never printed.
TEST(LayOut, CornerSquaresLongerThanAPageAreRefused) {
  // Marks 5 mm with a 2 mm gap: 7 mm above and below the pieces.
  const struct {
    // Run of both pieces together; the marks add 14 mm. So 86 makes exactly 100 and passes, while
    // 86.5 makes 100.5 and is refused.
    double along;  // the pieces' run
    std::optional<double> page;
    std::string outcome;
  } cases[] = {
      {86, 100, "ok"},  // the marks run exactly a page
      {60, std::nullopt, "ok"},
      {2000, std::nullopt, "ok"},  // a cutter without a page length
      {86.5, 100,
       "error: the pieces run 86.5 mm: with the marks that's longer than this cutter's 100 mm page, and its corner "
       "squares are printed at the sheet's corners only, not page by page. Nest a shorter sheet (at most 86.0 mm of "
       "pieces), or cut it with a cutter whose marks are printed page by page"},
      {300, 100,
       "error: the pieces run 300.0 mm: with the marks that's longer than this cutter's 100 mm page, and its corner "
       "squares are printed at the sheet's corners only, not page by page. Nest a shorter sheet (at most 86.0 mm of "
       "pieces), or cut it with a cutter whose marks are printed page by page"},
  };
  for (const auto& c : cases) {
    // Two pieces, each half the run, follow each other along the sheet, so neither is as long as
    // the run and only their joint box gives the tested length. The 2100 mm sheet holds even the
    // longest case, whose marks end at 30 + 2000 + 7 = 2037, so no refusal comes from missing tail
    // room.
    const layout::Layout l = sheet(300, 2100, {{40, 30, 100, c.along / 2}, {150, 30 + c.along / 2, 50, c.along / 2}});
    EXPECT_EQ(outcome([&] { lay_out(squares(), l, PageWindow{c.page, 20}, false, "ABC12"); }), c.outcome) << c.along;
  }
}

TEST(LayOut, NoneLaysOutOneEmptyPage) {
  // An empty sheet and a filled one must both work: without marks there's no "nothing to cut"
  // error. The 420 mm sheet is longer than the 100 mm page and still accepted, because that limit
  // is checked for corner squares only.
  for (const layout::Layout& l : {sheet(300, 420, {}), sheet(300, 420, {{20, 20, 100, 100}, {150, 20, 100, 100}})}) {
    const Marking m = lay_out(Registration::None{}, l, PageWindow{100, 20}, true, "ABC12");
    EXPECT_TRUE(m.marks.empty());
    ASSERT_EQ(m.pages.size(), 1u);
    // With no marks to measure between, the page spans the sheet's full length.
    EXPECT_EQ(m.pages[0].along, (std::pair<double, double>{0, 420}));
    EXPECT_FALSE(m.pages[0].mark_one);
    // One zero for each placement, so the list is empty for the empty sheet.
    EXPECT_EQ(m.page_of, std::vector<size_t>(l.placements.size(), 0));
    EXPECT_EQ(m.system, MarkSystem::None);
    EXPECT_TRUE(m.mirrored);
  }
}

TEST(LayOut, MarksFor) {
  const layout::Layout l = sheet(300, 300, {{20, 20, 100, 100}});
  // The reach is left at its default of 0 here, so marks are measured from the pieces themselves.
  EXPECT_TRUE(marks_for(Registration::None{}, l).empty());
  EXPECT_EQ(marks_for(squares(), l).size(), 4u);
  EXPECT_EQ(outcome([&] { (void)marks_for(points(), l); }),
            "error: four points and a QR code are laid out page by page, with the cutter's page length");
  // Only the start of the message is looked for, which leaves the rest free to change. The refusal
  // comes from check_supported, before a system is chosen.
  EXPECT_NE(outcome([&] { (void)marks_for(Registration::RolandCrop{}, l); }).find("Roland crop marks aren't in Tavelon"),
            std::string::npos);
}

TEST(MarkOne, NearestTheLeadEdgeThenLeftmostOrRightmost) {
  // With the default size of 4 a mark's centre lies 2 mm past its corner on both axes.
  const auto at = [](double x, double y, double size = 4) { return plan::Mark{{x, y}, size, MarkShape::Square}; };
  struct Case {
    std::vector<plan::Mark> marks;
    bool mirrored;
    size_t expected;
  };
  // The same marks are tried plain and mirrored: mirroring changes the choice between two marks of
  // equal height, but not when y decides or when both keys tie.
  const Case cases[] = {
      {{at(0, 10), at(50, 10), at(0, 80)}, false, 0},
      {{at(0, 10), at(50, 10), at(0, 80)}, true, 1},
      {{at(50, 80), at(0, 80), at(30, 5)}, false, 2},  // y decides first
      {{at(50, 80), at(0, 80), at(30, 5)}, true, 2},
      {{at(10, 10), at(10, 10)}, false, 0},  // full tie: the first
      {{at(10, 10), at(10, 10)}, true, 0},
      {{at(10, 10, 8), at(12, 12)}, false, 0},  // centres: (14, 14) and (14, 14)
  };
  for (const Case& c : cases) {
    const auto one = mark_one(c.marks, c.mirrored);
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first, c.expected);
  }
  const auto keyed = mark_one(std::vector<plan::Mark>{at(10, 20)}, true);
  // The corner (10, 20) has its centre at (12, 22), and mirroring negates x only.
  EXPECT_EQ(keyed->second, (std::pair<double, double>{-12, 22}));
  EXPECT_FALSE(mark_one({}, false));
}

}  // namespace
}  // namespace corvel_core::cutter::registration
