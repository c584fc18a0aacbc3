/*
 * Imports whole DXF drawings held in strings and checks the artwork or the error that comes back.
 * Helpers from the test utilities write entities, blocks and sections as group code and value
 * pairs, so a test states just the geometry it needs. The text runs through reading, block
 * expansion, unit scaling and the joining of pieces whose ends meet, and the tests look at paths,
 * layers and messages at the far end. Limits can be passed in to make the work bounds trip on
 * small input. The last tests call the placement, arc and end-search parts directly.
 */
#include "vask/artwork/dxf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "vask/artwork/dxf_test_util.hpp"

namespace vask_artwork::dxf {
namespace {

using geom::Node;
using geom::Pt;
using namespace testing;

constexpr double kPi = std::numbers::pi;

// Passes the characters on as raw bytes with their length, so text in any encoding reaches the
// importer unchanged.
Artwork import_with(std::string_view text, const Limits& limits) {
  return import(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limits);
}

// Hands the caught Error back so a test can look into it. If nothing is thrown it records a
// failure with the start of the text and returns a stand-by error, which lets the calling test
// carry on. Exceptions of other types pass through.
Error import_error(std::string_view text, const Limits& limits = {}) {
  try {
    import_with(text, limits);
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error for:\n" << text.substr(0, 400);
  return Error::dxf_unreadable("none");
}

// Bulges mark circular arcs and handles mark cubics, so this and any_handle together tell which
// form a curve was given.
bool any_bulge(const ArtPath& p) {
  return std::any_of(p.nodes.begin(), p.nodes.end(), [](const Node& n) { return n.bulge != 0; });
}
bool any_handle(const ArtPath& p) {
  return std::any_of(p.nodes.begin(), p.nodes.end(), [](const Node& n) { return n.in || n.out; });
}

// [SECTION] Failures

TEST(DxfImport, DwgSignatureGivesDwgGiven) {
  // The six-character signature is enough to tell a DWG file, which gets its own case instead of
  // counting as an unreadable DXF.
  const Error e = import_error("AC1032\x00\x00\x00garbage");
  EXPECT_EQ(e.which(), Error::Case::DwgGiven);
}

TEST(DxfImport, UnreadableFilesCarryTheReason) {
  // The reason is compared whole, including the line number.
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::string body = line(0, 0, 1, 0);
  const Case cases[] = {
      {"hello world\nthis is not a drawing\n", "line 1: expected a group code, found \"hello world\""},
      {"", "the file is empty"},
      {" \n\r\n", "the file is empty"},
      {"999\na comment only\n", "the file has no sections"},
      {"0\nLINE\n", "line 1: expected a SECTION, found group code 0 \"LINE\""},
      {"0\nSECTION\n2\nENTITIES\n" + body, "the file ends inside the ENTITIES section"},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10", "line 7: the file ends after group code 10"},
      {drawing(pairs({{0, "LINE"}, {10, "1,5"}})), "line 8: expected a number, found \"1,5\""},
      {drawing(pairs({{0, "LINE"}, {10, "nan"}})), "line 8: \"nan\" is not a finite number"},
      {drawing(pairs({{0, "LINE"}, {11, "-inf"}})), "line 8: \"-inf\" is not a finite number"},
      {drawing(pairs({{0, "ARC"}, {40, "1e999"}})), "line 8: the number \"1e999\" is out of range"},
      {drawing(pairs({{0, "ARC"}, {40, "1" + std::string(400, '0') + "e-1"}})),
       "line 8: the number \"1" + std::string(39, '0') + "\u2026\" is out of range"},
      {drawing(pairs({{0, "LWPOLYLINE"}, {70, "1.5"}})), "line 8: expected a whole number, found \"1.5\""},
      {drawing(pairs({{0, "INSERT"}, {70, "40000"}})), "line 8: 40000 is out of range for group code 70"},
      {"0\nSECTION\n9\nHEADER\n", "line 1: the section has no name"},
      {"AutoCAD Binary DXF\r\n\x1a", "it is a binary DXF file; save the drawing as ASCII DXF"},
  };
  for (const Case& c : cases) {
    const Error e = import_error(c.text);
    EXPECT_EQ(e.which(), Error::Case::DxfUnreadable) << c.reason;
    EXPECT_EQ(e.reason(), std::optional<std::string>(c.reason));
  }
  // The reason is wrapped in a sentence for the user. The name passed in doesn't appear in this
  // message, but it does in the one for drawings with only text.
  EXPECT_EQ(import_error("hello\n").words("Tavelon"),
            "This DXF file couldn't be read (line 1: expected a group code, found \"hello\"). It may be damaged, "
            "or not a DXF file.");
}

TEST(DxfImport, NothingToCut) {
  const Error text_only = import_error(drawing(pairs({{0, "TEXT"}, {8, "0"}, {1, "Hello"}}) +
                                               pairs({{0, "MTEXT"}, {8, "0"}, {1, "World"}})));
  EXPECT_EQ(text_only.which(), Error::Case::DxfNothingToCut);
  // Text is noticed though not drawn, so the message can tell the user how to get outlines.
  EXPECT_TRUE(text_only.only_text());
  EXPECT_EQ(text_only.words("Tavelon"),
            "There's nothing to cut in this DXF: it has only text, which Tavelon doesn't read from DXF. Turn the "
            "text into outlines (explode it) in your CAD program first.");

  const Error empty = import_error(drawing(""));
  EXPECT_EQ(empty.which(), Error::Case::DxfNothingToCut);
  EXPECT_FALSE(empty.only_text());

  // Degenerate geometry and ignored types draw nothing; invisible text counts as nothing.
  const Error degenerate =
      import_error(drawing(line(1, 1, 1, 1) + circle(0, 0, 0) + arc(0, 0, -1, 0, 90) + pairs({{0, "POINT"}}) +
                           pairs({{0, "TEXT"}, {60, "1"}})));
  EXPECT_EQ(degenerate.which(), Error::Case::DxfNothingToCut);
  // The only text here is invisible, so advice about exploding it would mislead.
  EXPECT_FALSE(degenerate.only_text());
}

// [SECTION] Units, layers, entities

TEST(DxfImport, InsertionUnits) {
  // The factor is what one drawing unit becomes in the artwork. With code 1 the line's end at x =
  // 1 lands at 25.4, while codes 0, 17 and 99 leave lengths as they are.
  struct Case {
    int code;
    double factor;
  };
  const Case cases[] = {{1, 25.4}, {0, 1}, {17, 1}, {4, 1}, {5, 10}, {6, 1000}, {13, 0.001}, {21, 304.8006096012192},
                        {99, 1}};
  for (const Case& c : cases) {
    const Artwork art = import(DrawingText{insunits(c.code), "", "", line(0, 0, 1, 0)}.text());
    ASSERT_EQ(art.paths.size(), 1u);
    // The comparison can be exact because 1 times the factor involves no rounding.
    EXPECT_EQ(art.paths[0].nodes[1].at, (Pt{c.factor, 0})) << "code " << c.code;
    EXPECT_EQ(art.paths[0].kind, "Line");
  }
}

TEST(DxfImport, SquareOfLinesJoinsInAnyOrderAndDirection) {
  // The sides run round the square, each starting where the one before ends. All 24 orders with
  // all 16 choices of direction make 384 drawings.
  const std::array<std::array<double, 4>, 4> sides{{{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}}};
  // Must start sorted, or next_permutation would stop before it has gone through every order.
  std::array<int, 4> order{0, 1, 2, 3};
  do {
    for (int flips = 0; flips < 16; ++flips) {
      std::string entities;
      for (int k = 0; k < 4; ++k) {
        const auto& s = sides[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        // Bit k of flips swaps the ends of the line written k-th: 5, binary 0101, reverses the
        // first and third.
        entities += (flips >> k & 1) ? line(s[2], s[3], s[0], s[1], "Cut") : line(s[0], s[1], s[2], s[3], "Cut");
      }
      const Artwork art = import(drawing(entities));
      ASSERT_EQ(art.paths.size(), 1u);
      const ArtPath& p = art.paths[0];
      EXPECT_TRUE(p.closed);
      // Four nodes and not five: on closing, the end that repeats the start is dropped.
      EXPECT_EQ(p.nodes.size(), 4u);
      EXPECT_EQ(p.kind, "Polyline");
    }
  } while (std::next_permutation(order.begin(), order.end()));

  // The same lines on two layers stay apart.
  const Artwork split = import(
      drawing(line(0, 0, 10, 0, "A") + line(10, 0, 10, 10, "B") + line(10, 10, 0, 10, "A") + line(0, 10, 0, 0, "B")));
  // The two sides on each layer are opposite ones and don't touch, so nothing joins.
  ASSERT_EQ(split.paths.size(), 4u);
  for (const ArtPath& p : split.paths) EXPECT_FALSE(p.closed);
}

TEST(DxfImport, ThereAndBackIsAnOpenPath) {
  const Artwork art = import(drawing(line(0, 0, 10, 0) + line(10, 0, 0, 0)));
  ASSERT_EQ(art.paths.size(), 1u);
  // The ends meet, but two lines over each other enclose nothing. The path stays open and keeps
  // its third node at the start point.
  EXPECT_FALSE(art.paths[0].closed);
  EXPECT_EQ(art.paths[0].nodes.size(), 3u);
}

TEST(DxfImport, EndsJoinWithinOneMicron) {
  struct Case {
    double gap;
    std::size_t paths;
  };
  for (const Case c : {Case{0.0009, 1}, Case{0.0011, 2}, Case{0, 1}}) {
    // The gap is measured between the end of the first line and the start of the second, on either
    // side of the 0.001 limit.
    const Artwork art = import(drawing(line(0, 0, 5, 0) + line(5 + c.gap, 0, 9, 3)));
    EXPECT_EQ(art.paths.size(), c.paths) << "gap " << c.gap;
  }
  // Joining backwards from the first point: the earlier piece is put in front.
  const Artwork back = import(drawing(line(5, 0, 9, 3) + line(0, 0, 5.0009, 0)));
  ASSERT_EQ(back.paths.size(), 1u);
  // The second line ends 0.0009 past the start of the first, so the path must begin with the line
  // that comes later in the file.
  EXPECT_EQ(back.paths[0].nodes.front().at, (Pt{0, 0}));
  EXPECT_EQ(back.paths[0].nodes.back().at, (Pt{9, 3}));
}

TEST(DxfImport, NearestEndWins) {
  // Two ends lie within 0.001 of (5, 0); the nearer one, though added later, is taken.
  const Artwork art = import(drawing(line(0, 0, 5, 0) + line(5.0008, 0, 5.0008, 7) + line(5.0002, 0, 8, -4)));
  ASSERT_EQ(art.paths.size(), 2u);
  // Taking the first end within reach instead would finish this path at (5.0008, 7).
  EXPECT_EQ(art.paths[0].nodes.back().at, (Pt{8, -4}));
}

TEST(DxfImport, Arcs) {
  // The bulge is the tangent of a quarter of the angle each segment turns, and no segment turns
  // more than half a circle. So 0 to 90 gives tan(22.5°) in one segment, and 10 to 350 gives two
  // segments of 170° with tan(42.5°) each.
  struct Case {
    double start, end;
    std::size_t nodes;
    double bulge;
    bool closed;
    const char* kind;
  };
  // An end angle below the start passes through 0, so 350 to 10 turns 20°. Equal angles mean a
  // full circle. The last two cases sit on either side of what counts as a full turn: both close
  // with two nodes, but only the first is called a circle.
  const Case cases[] = {
      {0, 90, 2, std::tan(kPi / 8), false, "Arc"},
      {350, 10, 2, std::tan(20 * kPi / 180 / 4), false, "Arc"},
      {10, 350, 3, std::tan(340 * kPi / 180 / 2 / 4), false, "Arc"},  // 340° in two steps
      {45, 45, 2, 1, true, "Circle"},
      {0, 359.99999995, 2, std::tan(359.99999995 * kPi / 180 / 2 / 4), true, "Circle"},  // a turn to arc_nodes
      {0, 359.9999999, 2, std::tan(359.9999999 * kPi / 180 / 2 / 4), true, "Arc"},  // its ends meet: closed
  };
  for (const Case& c : cases) {
    const Artwork art = import(drawing(arc(1, 2, 5, c.start, c.end)));
    ASSERT_EQ(art.paths.size(), 1u);
    const ArtPath& p = art.paths[0];
    ASSERT_EQ(p.nodes.size(), c.nodes) << c.start;
    EXPECT_NEAR(p.nodes[0].bulge, c.bulge, 1e-15) << c.start;
    EXPECT_EQ(p.closed, c.closed);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_NEAR(p.nodes[0].at.x, 1 + 5 * std::cos(c.start * kPi / 180), 1e-12);
    if (!c.closed) {
      // No segment follows the last node of an open path, so it has no bulge.
      EXPECT_EQ(p.nodes.back().bulge, 0);
    }
  }
}

// Distance from p to the ellipse with semi-axes a (x) and b (y) about the origin, approximately.
double ellipse_gap(Pt p, double a, double b) {
  // This is the parameter of the ellipse point in the same direction as p, from which the search
  // for the nearest one starts.
  const double t = std::atan2(p.y * a, p.x * b);
  double best = 1e9;
  // Tries 401 points within 0.02 radians of that start. A sampled distance is never below the true
  // one, so the approximation can't let a bad curve pass.
  for (int k = -200; k <= 200; ++k) {
    const double u = t + k * 1e-4;
    best = std::min(best, geom::distance(p, {a * std::cos(u), b * std::sin(u)}));
  }
  return best;
}

TEST(DxfImport, NonConformalPlacementsTurnArcsIntoCubics) {
  // Codes 11 and 21 give the end of the long axis and 40 the ratio of the short one, so this
  // ellipse is 20 by 10. The parameters 0 to 2π take it all the way round.
  const std::string ellipse = pairs({{0, "ELLIPSE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "20"}, {21, "0"},
                                     {40, "0.5"}, {41, "0"}, {42, num(2 * kPi)}});
  const Artwork e = import(drawing(ellipse));
  ASSERT_EQ(e.paths.size(), 1u);
  EXPECT_TRUE(e.paths[0].closed);
  EXPECT_EQ(e.paths[0].kind, "Ellipse");
  EXPECT_FALSE(any_bulge(e.paths[0]));
  EXPECT_TRUE(any_handle(e.paths[0]));
  for (const Pt& p : geom::flatten(e.paths[0].nodes, true, 0.001)) EXPECT_LT(ellipse_gap(p, 20, 10), 0.005);

  // With ratio 1 the ellipse is a circle, and half of it must stay an exact arc even though the
  // entity is an ELLIPSE.
  const std::string round = pairs({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "0"}, {21, "20"}, {40, "1"},
                                   {41, "0"}, {42, num(kPi)}});
  const Artwork r = import(drawing(round));
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_FALSE(r.paths[0].closed);
  EXPECT_TRUE(any_bulge(r.paths[0]));
  EXPECT_FALSE(any_handle(r.paths[0]));

  struct Case {
    double sx, sy;
    bool cubics;
    double bulge;
  };
  // Unequal scales make an ellipse, which bulges can't express. Equal scales keep the two half
  // circles with bulge 1, and a mirrored one reverses the turn, which makes the bulges -1.
  for (const Case c : {Case{2, 1, true, 0}, Case{2, 2, false, 1}, Case{-1, 1, false, -1}}) {
    DrawingText t;
    t.blocks = block("Ring", 0, 0, circle(0, 0, 10));
    t.entities = Insert{"ring", 50, 0, c.sx, c.sy}.text();  // block names match ignoring case
    const Artwork art = import(t.text());
    ASSERT_EQ(art.paths.size(), 1u) << c.sx << "," << c.sy;
    const ArtPath& p = art.paths[0];
    EXPECT_EQ(any_handle(p), c.cubics);
    EXPECT_EQ(p.kind, "Circle");
    if (!c.cubics) {
      ASSERT_EQ(p.nodes.size(), 2u);
      EXPECT_EQ(p.nodes[0].bulge, c.bulge);
      EXPECT_EQ(p.nodes[1].bulge, c.bulge);
    } else {
      EXPECT_FALSE(any_bulge(p));
      // Moved back by the insertion point, the ring of radius 10 scaled by 2 and 1 is the same 20
      // by 10 ellipse.
      for (const Pt& q : geom::flatten(p.nodes, true, 0.001)) EXPECT_LT(ellipse_gap(q - Pt{50, 0}, 20, 10), 0.005);
    }
  }
}

TEST(DxfImport, InsertPlacement) {
  // Base point, rotation, scale and array spacing (rotated, not scaled).
  DrawingText t;
  t.blocks = block("B", 1, 0, line(1, 0, 2, 0));
  Insert ins{"B", 10, 10, 2, 2, 90};
  ins.columns = 2;
  ins.column_spacing = 5;
  t.entities = ins.text();
  const Artwork art = import(t.text());
  ASSERT_EQ(art.paths.size(), 2u);
  // The block's (2, 0) less the base point (1, 0) is (1, 0). Scaled it is (2, 0), turned by 90° it
  // is (0, 2), and moved to the insertion point it is (10, 12).
  const Pt first = art.paths[0].nodes[1].at;
  EXPECT_NEAR(first.x, 10, 1e-12);
  EXPECT_NEAR(first.y, 12, 1e-12);
  // The second column is 5 further along the turned x axis, so its line starts at (10, 15).
  // Scaling the spacing too would put it at (10, 20).
  const Pt second = art.paths[1].nodes[0].at;
  EXPECT_NEAR(second.x, 10, 1e-12);
  EXPECT_NEAR(second.y, 15, 1e-12);
  // A missing block or a zero scale draws nothing.
  DrawingText none;
  none.blocks = block("B", 0, 0, line(0, 0, 1, 0));
  none.entities = Insert{"C"}.text() + Insert{"B", 0, 0, 0, 1}.text() + pairs({{0, "TEXT"}});
  // The text is there to tell the cases apart: had either INSERT drawn anything, there would be no
  // error.
  EXPECT_TRUE(import_error(none.text()).only_text());
}

TEST(DxfImport, LwPolylines) {
  // A repeated vertex keeps one node with the later bulge.
  const Artwork rep = import(drawing(lwpolyline({{0, 0, 0.3}, {0, 0, 0.5}, {10, 0}})));
  ASSERT_EQ(rep.paths.size(), 1u);
  ASSERT_EQ(rep.paths[0].nodes.size(), 2u);
  // The first bulge belongs to the segment between the two equal points, which has no length, so
  // 0.3 is lost and 0.5 shapes the line to (10, 0).
  EXPECT_EQ(rep.paths[0].nodes[0].bulge, 0.5);

  // Closed with its last vertex on its first: no duplicate node.
  const Artwork closed = import(drawing(lwpolyline({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 1)));
  ASSERT_EQ(closed.paths.size(), 1u);
  EXPECT_TRUE(closed.paths[0].closed);
  EXPECT_EQ(closed.paths[0].nodes.size(), 3u);

  // Open: the last bulge is dropped.
  const Artwork open = import(drawing(lwpolyline({{0, 0, 1}, {10, 0, 1}})));
  // In an open polyline it would shape a segment back to the start, which isn't drawn.
  EXPECT_EQ(open.paths[0].nodes[1].bulge, 0);

  // Extrusion (0, 0, -1) mirrors x and flips the bulges; elevation moves nothing in x or y.
  const Artwork mirrored = import(drawing(
      lwpolyline({{1, 0, 0.5}, {5, 2}}, 0, "0", pairs({{38, "7"}, {210, "0"}, {220, "0"}, {230, "-1"}}))));
  ASSERT_EQ(mirrored.paths.size(), 1u);
  EXPECT_EQ(mirrored.paths[0].nodes[0].at, (Pt{-1, 0}));
  EXPECT_EQ(mirrored.paths[0].nodes[1].at, (Pt{-5, 2}));
  EXPECT_EQ(mirrored.paths[0].nodes[0].bulge, -0.5);
}

TEST(DxfImport, OldStylePolylines) {
  // Code 42 holds the bulge and 70 the vertex flags, which decide whether a vertex is part of the
  // drawn path.
  const auto vertex = [](double x, double y, double bulge, int flags) {
    return pairs({{0, "VERTEX"}, {8, "0"}, {10, num(x)}, {20, num(y)}, {42, num(bulge)}, {70, std::to_string(flags)}});
  };
  const std::string seqend = pairs({{0, "SEQEND"}});
  const std::string poly2d = pairs({{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "1"}}) +
                             vertex(0, 0, 0.5, 0) + vertex(99, 99, 0, 16) + vertex(10, 0, 0, 0) + vertex(10, 10, 0, 0) +
                             seqend;
  const Artwork art = import(drawing(poly2d));
  ASSERT_EQ(art.paths.size(), 1u);
  EXPECT_TRUE(art.paths[0].closed);
  ASSERT_EQ(art.paths[0].nodes.size(), 3u) << "the spline frame vertex is skipped";
  // Skipping the vertex at (99, 99) must not disturb the bulge of the one before it, which now
  // leads to (10, 0).
  EXPECT_EQ(art.paths[0].nodes[0].bulge, 0.5);

  const std::string poly3d = pairs({{0, "POLYLINE"}, {8, "0"}, {70, "8"}}) + vertex(0, 0, 0.5, 32) +
                             vertex(10, 0, 0, 32) + seqend;
  const Artwork flat = import(drawing(poly3d + line(50, 50, 60, 60)));
  ASSERT_EQ(flat.paths.size(), 2u) << "SEQEND ends the vertices; the LINE after it is read";
  EXPECT_EQ(flat.paths[0].nodes[0].bulge, 0) << "3D polylines have no bulges";

  // Flag 64 makes the same vertices a mesh. They would form a line if read as a polyline, so an
  // error shows that they are passed over.
  const std::string mesh = pairs({{0, "POLYLINE"}, {70, "64"}}) + vertex(0, 0, 0, 0) + vertex(1, 0, 0, 0) + seqend;
  EXPECT_EQ(import_error(drawing(mesh)).which(), Error::Case::DxfNothingToCut);
}

TEST(DxfImport, LayersAndCutContours) {
  DrawingText t;
  t.tables = layer_table({{"CUTCONTOUR", -3}, {"Print", 256}, {"Other", 200}});
  // A line on layer 0 inside a block takes the layer of the INSERT, here CutContour. The line on
  // Print keeps its own.
  t.blocks = block("Sticker", 0, 0, line(0, 0, 1, 0, "0") + line(5, 5, 6, 5, "Print"));
  Insert ins{"Sticker", 0, 20};
  ins.layer = "CutContour";
  t.entities = ins.text() + line(0, 40, 1, 40, "Defpoints") + line(0, 50, 1, 50, " \xA0") +
               line(0, 60, 1, 60, "cutcontour") + line(0, 70, 1, 70, "Other") + line(0, 80, 1, 80, "Nowhere");
  const Artwork art = import(t.text());
  ASSERT_EQ(art.paths.size(), 7u);
  ASSERT_EQ(art.layers.size(), 4u);
  // Layers are listed in the order paths first use them and spelled as first met there, not as in
  // the table. Names match ignoring case, so the colour is still found.
  EXPECT_EQ(art.layers[0], (Layer{"CutContour", std::uint8_t{3}})) << "colour without the off sign";
  EXPECT_EQ(art.layers[1], (Layer{"Print", std::nullopt})) << "256 is no layer colour";
  EXPECT_EQ(art.layers[2], (Layer{"Other", std::uint8_t{200}}));
  EXPECT_EQ(art.layers[3], (Layer{"Nowhere", std::nullopt}));
  // Layer numbers count from 1, and 0 means no layer. Defpoints and the blank name get 0, though
  // their lines are still drawn; cutcontour shares number 1 with the block's first line.
  const std::uint32_t layers[] = {1, 2, 0, 0, 1, 3, 4};
  const bool cut[] = {true, false, false, false, true, false, false};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(art.paths[i].layer, layers[i]) << i;
    EXPECT_EQ(art.paths[i].cut, cut[i]) << i;
  }
}

TEST(DxfImport, TextEncodings) {
  // windows-1252 before AutoCAD 2007: 0xE9 is é, 0x80 the euro sign.
  const Artwork old = import(drawing(line(0, 0, 1, 0, "D\xE9" "coupe\x80")));
  // Names come out as UTF-8 whatever the file used. The literal is split after E9 because the c
  // that follows would be read as another hex digit.
  EXPECT_EQ(old.layers.at(0).name, "D\u00E9coupe\u20AC");
  // UTF-8 from 2007 on; a value that is not UTF-8 still reads as windows-1252.
  const std::string header = pairs({{9, "$ACADVER"}, {1, "AC1027"}});
  const Artwork utf8 = import(
      DrawingText{header, "", "", line(0, 0, 1, 0, "D\u00E9coupe") + line(0, 5, 1, 5, "Gr\xFC" "n")}.text());
  ASSERT_EQ(utf8.layers.size(), 2u);
  EXPECT_EQ(utf8.layers[0].name, "D\u00E9coupe");
  // The choice is made for each value, so one badly encoded name doesn't spoil the others.
  EXPECT_EQ(utf8.layers[1].name, "Gr\u00FCn");
  // CR LF line ends, a byte-order mark, padded numbers and comments.
  const std::string crlf = "\xEF\xBB\xBF" "999\r\nmade by hand\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n"
                           "  8\r\nCut Contour\r\n 10\r\n  +1.5 \r\n 20\r\n.5\r\n 11\r\n3\r\n 21\r\n4\r\n  0\r\nENDSEC\r\n";
  const Artwork windows = import(crlf);
  ASSERT_EQ(windows.paths.size(), 1u);
  EXPECT_EQ(windows.paths[0].nodes[0].at, (Pt{1.5, 0.5}));
  // A space within the layer name still makes it a cut contour.
  EXPECT_TRUE(windows.paths[0].cut);
}

TEST(DxfImport, PaperSpaceAndInvisibleEntitiesAreSkipped) {
  const std::string paper = pairs({{0, "LINE"}, {67, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}});
  const std::string hidden = pairs({{0, "LINE"}, {60, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}});
  EXPECT_EQ(import_error(drawing(paper + hidden)).which(), Error::Case::DxfNothingToCut);
  // Inside a block the paper-space flag is not looked at; an invisible INSERT draws none of its block.
  DrawingText t;
  t.blocks = block("P", 0, 0, paper);
  // The pair added at the end belongs to the second INSERT, since no new entity has begun.
  t.entities = Insert{"P"}.text() + Insert{"P", 0, 10}.text() + pairs({{60, "1"}});
  const Artwork art = import(t.text());
  ASSERT_EQ(art.paths.size(), 1u);
  EXPECT_EQ(art.paths[0].nodes[0].at, (Pt{0, 0}));
}

TEST(DxfImport, JoinedKinds) {
  const Artwork mixed = import(drawing(line(0, 0, 10, 0) + arc(10, 5, 5, 270, 90)));
  ASSERT_EQ(mixed.paths.size(), 1u);
  EXPECT_EQ(mixed.paths[0].kind, "Polyline");
  // The arc starts at (10, 0), the line's end, and turns 180°, so its bulge is 1. The joint must
  // take it from the arc: the line's own end node has none, and the arc would be drawn straight.
  EXPECT_NEAR(mixed.paths[0].nodes[1].bulge, 1, 1e-12) << "the arc's bulge moves onto the joint";

  const std::string spline = pairs({{0, "SPLINE"}, {71, "3"}, {10, "10"}, {20, "0"}, {10, "12"}, {20, "1"},
                                    {10, "14"}, {20, "1"}, {10, "16"}, {20, "0"}});
  const Artwork curve = import(drawing(line(0, 0, 10, 0) + spline));
  ASSERT_EQ(curve.paths.size(), 1u);
  // Joined pieces become a Polyline when they have just lines and arcs, and a Curve once a cubic
  // is among them. A spline that joins nothing keeps its own kind.
  EXPECT_EQ(curve.paths[0].kind, "Curve");
  EXPECT_EQ(import(drawing(spline)).paths[0].kind, "Spline");
}

// [SECTION] Limits

TEST(DxfImport, BlocksNestSixteenLevels) {
  // Each level draws a line and inserts itself 10 units higher.
  DrawingText t;
  t.blocks = block("Self", 0, 0, line(0, 0, 1, 0) + Insert{"SELF", 0, 10}.text());
  t.entities = Insert{"Self"}.text();
  const Artwork art = import(t.text());
  EXPECT_EQ(art.paths.size(), 16u);
  // The first level draws at y = 0 and each further one 10 higher, so the sixteenth is at 150. A
  // block that inserts itself ends there without an error.
  EXPECT_EQ(art.paths.back().nodes[0].at, (Pt{0, 150}));
}

TEST(DxfImport, ExpansionStopsAfterOneHundredThousandPlacements) {
  DrawingText t;
  t.blocks = block("Dash", 0, 0, line(0, 0, 1, 0));
  Insert grid{"Dash"};
  // The grid asks for a million copies, ten times what is allowed. Lines of length 1 placed 2
  // apart don't touch, so the number of paths is the number of copies.
  grid.columns = 1000;
  grid.rows = 1000;
  grid.column_spacing = 2;
  grid.row_spacing = 2;
  t.entities = grid.text() + Insert{"Dash", -50, -50}.text() + line(-10, -10, -20, -20);
  const Artwork art = import(t.text());
  EXPECT_EQ(art.paths.size(), 100001u) << "the later INSERT expands nothing; the later LINE is read";
  // Copies are placed along a row before the next row starts. Number 99999 is column 999 of row
  // 99, at (999·2, 99·2).
  EXPECT_EQ(art.paths[99999].nodes[0].at, (Pt{1998, 198}));
}

TEST(DxfImport, WorkLimitsEndInAPlainError) {
  DrawingText t;
  t.blocks = block("Poly", 0, 0, lwpolyline({{0, 0, 0.5}, {10, 0, 0.5}, {10, 10, 0.5}}, 1));
  Insert many{"Poly"};
  many.columns = 200;
  many.column_spacing = 20;
  t.entities = many.text();
  Limits small;
  // Each copy of the polyline has three nodes, so 200 copies come to 600.
  small.nodes = 500;
  EXPECT_EQ(import_error(t.text(), small).reason(),
            std::optional<std::string>("the drawing expands to more than 500 points"));
  // Resetting to the defaults leaves one tightened limit at a time, so each error can come from
  // that limit alone.
  small = {};
  small.entity_reads = 100;
  EXPECT_EQ(import_error(t.text(), small).reason(),
            std::optional<std::string>("the drawing expands to more than 100 entities"));
  // Stretched, the arcs become cubics: their nodes count too.
  small = {};
  small.nodes = 5;
  t.entities = Insert{"Poly", 0, 0, 1000, 1000}.text();
  EXPECT_EQ(import_with(t.text(), small).paths[0].nodes.size(), 3u) << "kept as arcs when conformal";
  t.entities = Insert{"Poly", 0, 0, 1000, 1}.text();
  EXPECT_EQ(import_error(t.text(), small).which(), Error::Case::DxfUnreadable);
  // A star of lines meeting at one point joins fast, within the scan limit.
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += line(0, 0, std::cos(i * 0.01), std::sin(i * 0.01));
  const std::string star = drawing(lines);
  small = {};
  // This allows ten scans a line, while comparing every line with every other would take about
  // four million.
  small.join_scans = 20000;
  const Artwork joined = import_with(star, small);
  EXPECT_EQ(joined.paths.size(), 1000u);
}

TEST(DxfImport, HugeCoordinatesStayFiniteOrAreDropped) {
  // Finite in the file, however far out: lines meeting end to end join like any others.
  for (const double x : {5e16, 1e17, 1e300, 1.7e308}) {
    // At 1.7e308 the second line spans 3.4e308, more than a double can hold, and still must not be
    // dropped or left unjoined.
    const Artwork far = import(drawing(line(x, 0, x, 5) + line(x, 5, -x, 5)));
    ASSERT_EQ(far.paths.size(), 1u) << x;
    EXPECT_EQ(far.paths[0].nodes.size(), 3u) << x;
  }
  // In ångströms a tiny negative x scales to -0, which meets +0.
  const Artwork zero =
      import(DrawingText{insunits(11), "", "", line(5e7, 5e7, 0, 5e6) + line(-1e-320, 5e6, 0, 3e7)}.text());
  // The two zeros compare equal but differ in their bits, so matching ends by bits would leave two
  // paths.
  EXPECT_EQ(zero.paths.size(), 1u);
  // Miles turn 1e305 into infinity: such pieces are dropped.
  const Error gone = import_error(DrawingText{insunits(3), "", "", line(0, 0, 1e305, 0)}.text());
  // Dropping the piece leaves an empty drawing, which is reported as nothing to cut and not as
  // unreadable.
  EXPECT_EQ(gone.which(), Error::Case::DxfNothingToCut);
}

// [SECTION] Parts

TEST(DxfParts, OcsAndAffine) {
  // With the normal straight up, the elevation moves points along z only, so x is not shifted.
  EXPECT_EQ(ocs({0, 0, 1}, 5).tx, 0);
  EXPECT_EQ(ocs({0, 0, 0}, 5).xx, 1) << "a zero normal gives the identity";
  const Affine down = ocs({0, 0, -1}, 3);
  EXPECT_EQ(down.apply({2, 3}), (Pt{-2, 3}));
  EXPECT_TRUE(down.mirrors());
  // Mirroring keeps circles round, so the placement is conformal and arcs can stay arcs with their
  // bulges reversed.
  EXPECT_TRUE(down.conformal());
  const Affine side = ocs({1, 0, 0}, 2);
  // With the normal along x, the elevation becomes a shift in x.
  EXPECT_NEAR(side.tx, 2, 1e-15);
  const Affine scale{2, 0, 0, 1, 0, 0};
  EXPECT_FALSE(scale.conformal());
  EXPECT_DOUBLE_EQ(scale.stretch(), 2);
  const Affine move{1, 0, 0, 1, 5, 0};
  // The first four numbers go row by row, so this maps (x, y) to (-y, x), a quarter turn that
  // takes (1, 0) to (0, 1).
  const Affine turn{0, -1, 1, 0, 0, 0};
  EXPECT_EQ(move.after(turn).apply({1, 0}), (Pt{5, 1})) << "turn first, then move";
  // The other order moves (1, 0) to (6, 0) first and then turns it to (0, 6).
  EXPECT_EQ(turn.after(move).apply({1, 0}), (Pt{0, 6}));
}

TEST(DxfParts, ArcNodes) {
  // The arguments are centre, radius, start angle and sweep in radians; the sign of the sweep
  // gives the direction.
  const std::vector<Node> quarter = arc_nodes(0, 0, 2, 0, kPi / 2);
  ASSERT_EQ(quarter.size(), 2u);
  EXPECT_DOUBLE_EQ(quarter[0].bulge, std::tan(kPi / 8));
  EXPECT_NEAR(quarter[1].at.y, 2, 1e-15);
  const std::vector<Node> full = arc_nodes(0, 0, 1, 0, 2 * kPi);
  ASSERT_EQ(full.size(), 2u) << "two half turns, no end node";
  EXPECT_DOUBLE_EQ(full[1].bulge, 1);
  // Three quarters of a turn go in two steps of 135°, hence three nodes, and a clockwise sweep
  // makes the bulges negative.
  EXPECT_EQ(arc_nodes(0, 0, 1, 0, -1.5 * kPi).size(), 3u);
  EXPECT_LT(arc_nodes(0, 0, 1, 0, -1.5 * kPi)[0].bulge, 0);
  // The number of steps comes from the sweep, so a NaN must not turn into a huge count.
  EXPECT_LE(arc_nodes(0, 0, 1, 0, std::nan("")).size(), 2u) << "a wild sweep is still bounded";
}

TEST(DxfParts, FindEndLooksAtLayerAndUse) {
  // Around (1, 0) each piece has an end in reach. The first fits exactly but is already used, and
  // the third is nearer than the second but on another layer, so a search on A must settle for the
  // second.
  std::vector<Piece> pieces(3);
  pieces[0] = Piece{{Node{{}, {}, {0, 0}}, Node{{}, {}, {1, 0}}}, "A", false, Kind::Line};
  pieces[1] = Piece{{Node{{}, {}, {5, 5}}, Node{{}, {}, {1, 0.0005}}}, "A", false, Kind::Line};
  pieces[2] = Piece{{Node{{}, {}, {1.0001, 0}}, Node{{}, {}, {3, 3}}}, "B", false, Kind::Line};
  Grid grid(pieces);
  std::vector<bool> used{true, false, false};
  const std::optional<End> a = find_end(grid, pieces, used, "A", {1, 0});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->piece, 1u);
  EXPECT_TRUE(a->at_end);
  const std::optional<End> b = find_end(grid, pieces, used, "B", {1, 0});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->piece, 2u);
  EXPECT_FALSE(b->at_end);
  // The grid holds the ends of all pieces and isn't rebuilt; marking a piece as used is enough to
  // hide it from later searches.
  used[1] = true;
  EXPECT_FALSE(find_end(grid, pieces, used, "A", {1, 0}));
  // At equal distance the end met first wins, column by column: the cell left of the point's
  // before the one below it, whichever piece was added first.
  constexpr double d = 1.0 / 2048;
  // A power of two keeps 1 - d exact, so the two distances are truly equal and the order of the
  // search decides.
  std::vector<Piece> tie(2);
  tie[0] = Piece{{Node{{}, {}, {1, -d}}, Node{{}, {}, {7, 7}}}, "A", false, Kind::Line};
  tie[1] = Piece{{Node{{}, {}, {5, 5}}, Node{{}, {}, {1 - d, 0}}}, "A", false, Kind::Line};
  Grid tie_grid(tie);
  const std::optional<End> left = find_end(tie_grid, tie, {false, false}, "A", {1, 0});
  ASSERT_TRUE(left);
  EXPECT_EQ(left->piece, 1u);
  EXPECT_TRUE(left->at_end);
  EXPECT_EQ(Grid::cell_of({1e300, -0.0}).second, 0) << "every finite point has a cell";
  // Cells are 0.01 wide and rounded down, so -0.005 falls in cell -1. Rounding toward zero would
  // put it in cell 0 and make that cell twice as wide.
  EXPECT_EQ(Grid::cell_of({-0.005, 0.019}), (Grid::Key{-1, 1}));
}

}  // namespace
}  // namespace vask_artwork::dxf
