/*
 * Runs layouts through their text form, their validation, their geometry helpers and their files,
 * and compares each result with exact text or exact numbers. Failures are part of what is
 * compared: `outcome` turns a thrown Error into a string, so one table can hold good values and
 * error messages side by side. The larger tests start from a valid layout or text, change one
 * thing per row and look at the result. Tests that touch the disk work inside a `Scratch` folder.
 * `sample()` and `kSamplePretty` are the same layout as a value and as text, so the two have to
 * change together.
 */
#include "core/layout/layout.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>

#include "vask/base/file.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::layout {
namespace {

namespace fs = std::filesystem;

// Gives back the callable's own text, or the message behind "error: " when it throws an Error. Any
// other exception type passes through and fails the test. A callable around a void function has to
// return a word of its own, such as "ok", to show that it got to the end.
template <class F>
std::string outcome(F&& f) {
  try {
    return f();
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// A scratch folder removed at the end of the test.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp writes the unique name over the six X's, so the template has to be a writable array
    // and not a string literal. The path copies the result, so `dir` outlives the array.
    char tmpl[] = "/tmp/layout-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code form reports a failure without throwing, which a destructor must not do.
    // Symbolic links are removed as links and not followed, which matters for the test that puts
    // one inside its folder.
    fs::remove_all(dir, ec);
  }
  // Makes the missing parent folders, writes the bytes unchanged and returns the full path. `rel`
  // has to be relative, since joining an absolute path would replace `dir`.
  fs::path write(const fs::path& rel, std::string_view bytes) const {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is closed and flushed at the end of this statement; a test
    // can read the file as soon as `write` returns.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// Builds an item whose source is the relative path "art/<id>.png", which the path tests count on:
// item "x" becomes "art/x.png". All other fields keep their defaults.
JobItem item(std::string id, double w, double h) {
  JobItem it;
  it.id = std::move(id);
  // Reads `it.id` and not `id`, whose text has just been moved away.
  it.source = "art/" + it.id + ".png";
  it.width_mm = w;
  it.height_mm = h;
  return it;
}

// Two items (one with every optional key), two placements, minimal marks.
Layout sample() {
  Layout l;
  l.name = "Order 17";
  l.sheet_width_mm = 600;
  l.sheet_length_mm = 1234.5;
  JobItem logo = item("logo", 100, 50.25);
  logo.source = "/art/logo.pdf";
  logo.copies = 3;
  logo.allow_rotate = false;
  logo.page = 2;
  logo.crop = std::array<double, 4>{0, 0.1, 1, 0.9};
  logo.cut_source = CutSource::Both;
  logo.cut_file = "cuts/logo.dxf";
  l.items = {logo, item("badge", 40, 40)};
  l.placements = {{0, 10, 20, Rotation::quarters(1)}, {1, 0.5, 0, Rotation{}}};
  // `Marks{}` and the layout's own default differ in one number: this one has a label height of 6,
  // while `Marks::none()` has 0. The expected text shows 6.0 for that reason.
  l.marks = Marks{};
  l.marks.crop_marks = true;
  l.gap_mm = 4;
  l.margin_top_mm = 10;
  l.margin_bottom_mm = 5;
  return l;
}

// The exact bytes `sample()` is written as, also compared with saved files. Whole numbers in
// double fields carry ".0" and counts don't. The badge item shows that unset optional keys are
// left out, and "marks" has no cut or QR keys because those are at their defaults.
constexpr const char* kSamplePretty = R"({
  "name": "Order 17",
  "sheet_width_mm": 600.0,
  "sheet_length_mm": 1234.5,
  "items": [
    {
      "id": "logo",
      "source": "/art/logo.pdf",
      "width_mm": 100.0,
      "height_mm": 50.25,
      "copies": 3,
      "allow_rotate": false,
      "page": 2,
      "crop": [
        0.0,
        0.1,
        1.0,
        0.9
      ],
      "cut_source": "both",
      "cut_file": "cuts/logo.dxf"
    },
    {
      "id": "badge",
      "source": "art/badge.png",
      "width_mm": 40.0,
      "height_mm": 40.0,
      "copies": 1,
      "allow_rotate": true
    }
  ],
  "placements": [
    {
      "item": 0,
      "x_mm": 10.0,
      "y_mm": 20.0,
      "rotation": 90
    },
    {
      "item": 1,
      "x_mm": 0.5,
      "y_mm": 0.0,
      "rotation": 0
    }
  ],
  "marks": {
    "crop_marks": true,
    "label": false,
    "label_height_mm": 6.0
  },
  "gap_mm": 4.0,
  "margin_top_mm": 10.0,
  "margin_bottom_mm": 5.0
})";

// The text with every white-space character outside strings taken out.
std::string squeeze(std::string_view json) {
  std::string out;
  // Two flags are enough to follow JSON strings. In `"a\" b"` the backslash sets `escaped`, so the
  // quote after it only clears the flag, the string stays open and the blank before b is kept.
  // Without `escaped`, that quote would end the string early and the blank would be lost.
  bool in_string = false, escaped = false;
  for (char c : json) {
    if (in_string) {
      out += c;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

TEST(LayoutText, GoldenPrettyAndCompact) {
  const Layout l = sample();
  const std::string pretty = l.to_json();
  EXPECT_EQ(pretty, kSamplePretty);
  EXPECT_NE(pretty.back(), '\n');
  const std::string compact = l.to_json(false);
  EXPECT_EQ(compact.find_first_of(" \n"), compact.find(' '));  // the only blank is inside "Order 17"
  // Ties the two forms together: the same keys, order and number texts, with only the white space
  // between them differing.
  EXPECT_EQ(compact, squeeze(pretty));
  EXPECT_EQ(Layout::from_json(pretty), l);
  EXPECT_EQ(Layout::from_json(compact), l);

  // Keys written only when set.
  Layout set = l;
  // These four fields are left out of the text at their defaults, so all are set here to make
  // their keys appear.
  set.shape_nested = true;
  set.marks.cut = true;
  set.marks.cut_offset_mm = 1.5;
  set.marks.qr_off = true;
  const std::string text = set.to_json(false);
  EXPECT_NE(text.find(R"("marks":{"crop_marks":true,"label":false,"label_height_mm":6.0,"cut":true,)"
                      R"("cut_offset_mm":1.5,"qr_off":true},)"),
            std::string::npos)
      << text;
  // The last 20 characters are exactly `"shape_nested":true}`, so this also pins the key as the
  // last one in the object.
  EXPECT_EQ(text.substr(text.size() - 20), R"("shape_nested":true})");
  EXPECT_EQ(Layout::from_json(text), set);

  // Empty lists, and a value that is not finite has no JSON form.
  Layout empty;
  empty.name = "e";
  // The NaN layout is compared as text only, because NaN is unequal to itself and a layout holding
  // it would not even equal its own copy. Writing it doesn't fail: the number becomes null.
  empty.sheet_width_mm = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(empty.to_json(false),
            R"({"name":"e","sheet_width_mm":null,"sheet_length_mm":0.0,"items":[],"placements":[],)"
            R"("marks":{"crop_marks":false,"label":false,"label_height_mm":0.0},"gap_mm":3.0,)"
            R"("margin_top_mm":0.0,"margin_bottom_mm":0.0})");
  EXPECT_NE(empty.to_json().find("\"items\": [],\n"), std::string::npos);

  // A path that is not UTF-8 can't be written.
  Layout bad = l;
  // The byte 0xFF can't occur in UTF-8. The bad path is in the second item, so the first has
  // already been accepted when the failure is raised.
  bad.items[1].source = "art/\xff.png";
  EXPECT_EQ(outcome([&] { return bad.to_json(); }), "error: path contains invalid UTF-8 characters");
}

// Left without its closing brace so that `doc` can add more keys to the same object.
constexpr const char* kItem = R"({"id": "a", "source": "a.png", "width_mm": 10, "height_mm": 5)";

// A one-line layout text with one item and one placement, each with extra keys.
std::string doc(std::string_view item_extra, std::string_view placement_extra = "", std::string_view top_extra = "") {
  // The columns in the expected messages depend on every character here. The text up to the end of
  // `kItem` is 132 characters long, so a repeated `, "id"` ends at column 138. The placement's own
  // keys end at column 183, so `, "rotation": 45` ends at 199. Changing a blank or a number's
  // width here moves those columns.
  return std::string(R"({"name": "n", "sheet_width_mm": 600, "sheet_length_mm": 100, "items": [)") + kItem +
         std::string(item_extra) + R"(}], "placements": [{"item": 0, "x_mm": 1, "y_mm": 2)" + std::string(placement_extra) +
         "}]" + std::string(top_extra) + "}";
}

TEST(LayoutText, ReaderCases) {
  // `look` runs inside `outcome` after the reader, so a row that expects a reader error doesn't
  // reach it. That is why a text with no placements can be paired with the `rotation` look.
  struct Case {
    std::string text;
    std::function<std::string(const Layout&)> look;  // what to show of the layout read
    std::string expected;
  };
  auto rotation = [](const Layout& l) { return std::to_string(l.placements[0].rotation.degrees()); };
  auto cut_source = [](const Layout& l) {
    const auto& s = l.items[0].cut_source;
    return s ? std::string(vask_base::enum_text(*s)) : std::string("absent");
  };
  auto marks = [](const Layout& l) {
    const Marks& m = l.marks;
    // Prints the marks together with the gap and margins, so that one line shows the defaults of
    // both levels. A double with a whole value prints without a fraction here: 6, not 6.0.
    return fmt::format("{} {} {} {} {} {} gap {} top {} bottom {}", m.crop_marks, m.label, m.label_height_mm, m.cut,
                       m.cut_offset_mm, m.qr_off, l.gap_mm, l.margin_top_mm, l.margin_bottom_mm);
  };
  auto item0 = [](const Layout& l) {
    const JobItem& it = l.items[0];
    // Shows only whether the optional fields are present, which is enough to tell that a null key
    // reads like an absent one.
    return fmt::format("copies {} rotate {} page {} crop {} cut file {}", it.copies, it.allow_rotate, it.page.has_value(),
                       it.crop.has_value(), it.cut_file.has_value());
  };
  // For the rotations, 450 - 360 leaves 90, and 65430 = 181 × 360 + 270 leaves 270. An angle has
  // to pass the number's own range first: 65536 is refused as too large for u16, while 45 is a
  // valid number and fails as an angle. Copies work the same way: 4294967296 doesn't fit u32,
  // while 4000000000 fits and meets the limit of 100000.
  const Case cases[] = {
      // Rotations reduce modulo 360.
      {doc("", R"(, "rotation": 450)"), rotation, "90"},
      {doc("", R"(, "rotation": 360)"), rotation, "0"},
      {doc("", R"(, "rotation": 65430)"), rotation, "270"},
      {doc(""), rotation, "0"},
      {doc("", R"(, "rotation": 45)"), rotation,
       "error: rotation must be 0, 90, 180 or 270 (got 45) at line 1 column 199"},
      {doc("", R"(, "rotation": -90)"), rotation, "error: invalid value: integer `-90`, expected u16 at line 1 column 200"},
      {doc("", R"(, "rotation": 90.5)"), rotation,
       "error: invalid type: floating point `90.5`, expected u16 at line 1 column 201"},
      {doc("", R"(, "rotation": 65536)"), rotation,
       "error: invalid value: integer `65536`, expected u16 at line 1 column 202"},
      // Cut sources.
      {doc(R"(, "cut_source": "contour")"), cut_source, "contour"},
      {doc(R"(, "cut_source": {"both": null})"), cut_source, "both"},
      {doc(R"(, "cut_source": null)"), cut_source, "absent"},
      {doc(R"(, "cut_source": "Contour")"), cut_source,
       "error: unknown variant `Contour`, expected one of `traced`, `contour`, `both` at line 1 column 157"},
      {doc(R"(, "cut_source": {"both": null, "traced": null})"), cut_source,
       "error: invalid value: map, expected map with a single key at line 1 column 178"},
      // Defaults, and null only for the optional keys.
      {doc(""), item0, "copies 1 rotate true page false crop false cut file false"},
      {doc(R"(, "page": null, "crop": null, "cut_file": null)"), item0,
       "copies 1 rotate true page false crop false cut file false"},
      {doc(R"(, "copies": null)"), item0, "error: invalid type: null, expected u32 at line 1 column 148"},
      {doc(R"(, "allow_rotate": null)"), item0, "error: invalid type: null, expected a boolean at line 1 column 154"},
      {doc(R"(, "copies": 4294967296)"), item0,
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 154"},
      {doc(R"(, "copies": 4000000000)"), item0,
       "error: `copies` must be at most 100000, not 4000000000 at line 1 column 154"},
      {doc(R"(, "copies": 100000)"), item0, "copies 100000 rotate true page false crop false cut file false"},
      {doc(R"(, "crop": [0, 0, 1])"), item0, "error: invalid length 3, expected an array of length 4 at line 1 column 151"},
      {R"({"name": "n", "sheet_width_mm": 1, "sheet_length_mm": 1, "items": [{"id": "a", "source": 5}], "placements": []})",
       item0, "error: invalid type: integer `5`, expected path string at line 1 column 90"},
      {doc(R"(, "source": "b.png")"), item0, "error: duplicate field `source` at line 1 column 142"},
      // The two label heights: no "marks" at all, and an empty "marks".
      {doc(""), marks, "false false 0 false 0 false gap 3 top 0 bottom 0"},
      {doc("", "", R"(, "marks": {})"), marks, "false false 6 false 0 false gap 3 top 0 bottom 0"},
      {doc("", "", R"(, "marks": [true, true])"), marks, "true true 6 false 0 false gap 3 top 0 bottom 0"},
      {doc("", "", R"(, "marks": {"label": 1})"), marks,
       "error: invalid type: integer `1`, expected a boolean at line 1 column 207"},
      {doc("", "", R"(, "marks": 3)"), marks, "error: invalid type: integer `3`, expected struct Marks at line 1 column 197"},
      // Unknown keys are skipped anywhere.
      {doc(R"(, "colour": [{"x": null}])", R"(, "note": "x")", R"(, "version": {"a": 1})"), item0,
       "copies 1 rotate true page false crop false cut file false"},
      // Whatever they hold: a number past the double range, a lone surrogate.
      {doc(R"(, "scale": 1e400)", R"(, "note": "\ud800")", R"(, "v": [-1e999])"), item0,
       "copies 1 rotate true page false crop false cut file false"},
      {doc(R"(, "copies": 1e400)"), item0, "error: number out of range at line 1 column 149"},
      // Or objects whose keys aren't text; a record's own keys are read, so there such a key fails.
      {doc(R"(, "extra": {"\ud800": 1})", R"(, "note": [{"a\udc00": 1e400}])"), item0,
       "copies 1 rotate true page false crop false cut file false"},
      {doc(R"(, "\ud800": 1)"), item0, "error: unexpected end of hex escape at line 1 column 141"},
      {doc(R"(, "cut_source": {"both": 1e400})"), cut_source, "error: number out of range at line 1 column 162"},
      // Reader messages.
      {R"({"sheet_width_mm": 1, "sheet_length_mm": 1, "items": [], "placements": []})", item0,
       "error: missing field `name` at line 1 column 74"},
      {doc(R"(, "id": "b")"), item0, "error: duplicate field `id` at line 1 column 138"},
      {doc("") + " x", item0, "error: trailing characters at line 1 column 188"},
      {R"({"name": "n", "sheet_width_mm": 1, "sheet_length_mm": 1, "items": {}, "placements": []})", item0,
       "error: invalid type: map, expected a sequence at line 1 column 68"},
      {R"({"name": "n", "sheet_width_mm": 1, "sheet_length_mm": 1, "items": [5], "placements": []})", item0,
       "error: invalid type: integer `5`, expected struct JobItem at line 1 column 68"},
      {R"(["n", 600, 100, [["a", "a.png", 10, 5]], [[0, 1, 2, 90]]])", rotation, "90"},
      {R"(["n", 600, 100, [["a", "a.png", 10, 5]], [[0, 1]]])", rotation,
       "error: invalid length 2, expected struct Placement with 4 elements at line 1 column 48"},
      {R"(["n", 600, 100, [["a", "a.png", 10]], []])", rotation,
       "error: invalid length 3, expected struct JobItem with 10 elements at line 1 column 35"},
      {R"(["n", 600, 100, []])", rotation, "error: invalid length 4, expected struct Layout with 10 elements at line 1 column 19"},
      {R"("layout")", rotation, "error: invalid type: string \"layout\", expected struct Layout at line 1 column 8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&] { return c.look(Layout::from_json(c.text)); }), c.expected) << c.text;
  }

  // A list of placements longer than a sheet may hold is refused by its length alone.
  std::string many = R"(["n", 600, 100, [["a", "a.png", 10, 5]], [)";
  // Counts from 0 up to and including the limit, which makes 100001 entries, one too many. Only
  // the first goes without a comma.
  for (uint64_t k = 0; k <= kMaxPlacements; ++k) many += k ? ",[0,1,2,0]" : "[0,1,2,0]";
  many += "]]";
  // Columns count from 1 and the text ends in "]]", so size - 1 is the bracket that closes the
  // placements. The item itself is complete, which leaves the length as the only thing to refuse.
  EXPECT_EQ(outcome([&] { return std::to_string(Layout::from_json(many).placements.size()); }),
            "error: the layout has 100001 placements, more than the 100000 a sheet may hold at line 1 column " +
                std::to_string(many.size() - 1));
  // Cuts at the last entry's comma, which also drops both closing brackets, so the next line adds
  // them again. The 100000 entries left are exactly the limit and are accepted.
  many.resize(many.rfind(",[0,1,2,0]"));
  EXPECT_EQ(outcome([&] { return std::to_string(Layout::from_json(many + "]]").placements.size()); }), "100000");

  // What was read writes back in its own form; unknown keys are gone.
  const Layout l = Layout::from_json(doc(R"(, "colour": 1)", R"(, "rotation": 450)"));
  // Pins that the reduced angle is what gets stored: 450 went in and 90 is written.
  const std::string back = l.to_json(false);
  EXPECT_EQ(back.find("colour"), std::string::npos);
  EXPECT_NE(back.find(R"("rotation":90)"), std::string::npos);
}

TEST(LayoutValidate, Messages) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A valid layout of 600 by 500 mm with item a (100 × 50) at the origin. Item b is 20 × 20 and
  // isn't placed, so rows that change b test the checks on items alone. Each row gets a fresh
  // copy.
  auto base = [] {
    Layout l;
    l.name = "v";
    l.sheet_width_mm = 600;
    l.sheet_length_mm = 500;
    l.items = {item("a", 100, 50), item("b", 20, 20)};
    l.placements = {{0, 0, 0, Rotation{}}};
    return l;
  };
  struct Case {
    const char* what;
    std::function<void(Layout&)> change;
    const char* expected;  // nullptr: valid
  };
  // The edges are probed from both sides. A position of -0.0000005 and a reach of 600.0000009 on a
  // 600 mm sheet pass, while -0.00001 is refused. In the row that fills the sheet, the added
  // placements are default ones, all item 0 at the origin, so copies lying on top of each other
  // are not refused.
  const Case cases[] = {
      {"base", [](Layout&) {}, nullptr},
      {"zero width", [](Layout& l) { l.items[1].width_mm = 0; }, "item 1 (b) has no size"},
      {"NaN height", [&](Layout& l) { l.items[0].height_mm = nan; }, "item 0 (a) has no size"},
      {"items before placements",
       [](Layout& l) {
         // Two faults at once: the item without a size is reported, which pins that items are
         // checked before placements.
         l.items[0].width_mm = 0;
         l.placements.push_back({7, 0, 0, Rotation{}});
       },
       "item 0 (a) has no size"},
      {"missing item", [](Layout& l) { l.placements.push_back({2, 0, 0, Rotation{}}); },
       "placement refers to missing item 2"},
      {"just below zero passes", [](Layout& l) { l.placements[0].x_mm = -0.0000005; }, nullptr},
      {"negative", [](Layout& l) { l.placements[0].x_mm = -0.00001; }, "item a is placed at a negative position"},
      {"negative y", [](Layout& l) { l.placements[0].y_mm = -1; }, "item a is placed at a negative position"},
      {"turned fits the width",
       [](Layout& l) {
         // Turned by 90 degrees, the item is 50 mm across, so it ends at 550 + 50 = 600, exactly
         // the sheet width. Unturned, it would reach 650 and be refused.
         l.placements[0].x_mm = 550;
         l.placements[0].rotation = Rotation::quarters(1);
       },
       nullptr},
      {"unturned passes the width", [](Layout& l) { l.placements[0].x_mm = 560; },
       "item a reaches 660.0 mm, past the sheet width 600.0 mm"},
      {"within the tolerance", [](Layout& l) { l.placements[0].x_mm = 500.0000009; }, nullptr},
      {"past the length",
       [](Layout& l) {
         // Turned by 270 degrees, the item is 100 mm long, so it ends at 500.04. The message
         // rounds to one decimal, which is why the end and the sheet length both read 500.0.
         l.placements[0].y_mm = 400.04;
         l.placements[0].rotation = Rotation::quarters(3);
       },
       "item a ends at 500.0 mm, past the sheet length 500.0 mm"},
      {"past the length, 180 degrees",
       [](Layout& l) {
         // A half turn keeps the sides, so the length along the film is still 50 and the end is
         // 460 + 50 = 510.
         l.placements[0].y_mm = 460;
         l.placements[0].rotation = Rotation::quarters(2);
       },
       "item a ends at 510.0 mm, past the sheet length 500.0 mm"},
      // Numbers that are not numbers pass every comparison, so each is refused outright.
      {"NaN position", [&](Layout& l) { l.placements[0].x_mm = nan; }, "item a is placed at a position that isn't a number"},
      {"infinite position", [&](Layout& l) { l.placements[0].y_mm = inf; },
       "item a is placed at a position that isn't a number"},
      {"NaN sheet width", [&](Layout& l) { l.sheet_width_mm = nan; },
       "`sheet_width_mm` must be a number from 0 to 1000000 mm, not NaN"},
      {"infinite sheet length", [&](Layout& l) { l.sheet_length_mm = inf; },
       "`sheet_length_mm` must be a number from 0 to 1000000 mm, not inf"},
      {"negative sheet", [](Layout& l) { l.sheet_length_mm = -1; },
       "`sheet_length_mm` must be a number from 0 to 1000000 mm, not -1"},
      {"sheet too long for pixel counts", [](Layout& l) { l.sheet_length_mm = 2e6; },
       "`sheet_length_mm` must be a number from 0 to 1000000 mm, not 2000000"},
      {"sheet a kilometre long", [](Layout& l) { l.sheet_length_mm = 1e6; }, nullptr},
      {"NaN gap", [&](Layout& l) { l.gap_mm = nan; }, "`gap_mm` must be a number from -1000000 to 1000000 mm, not NaN"},
      {"NaN margin", [&](Layout& l) { l.margin_bottom_mm = nan; },
       "`margin_bottom_mm` must be a number from -1000000 to 1000000 mm, not NaN"},
      {"infinite label", [&](Layout& l) { l.marks.label_height_mm = inf; },
       "`marks.label_height_mm` must be a number from -1000000 to 1000000 mm, not inf"},
      {"NaN cut offset", [&](Layout& l) { l.marks.cut_offset_mm = nan; },
       "`marks.cut_offset_mm` must be a number from -1000000 to 1000000 mm, not NaN"},
      {"infinite item", [&](Layout& l) { l.items[1].width_mm = inf; },
       "item 1 (b) is inf × 20 mm: too large to print (at most 1000000 mm a side)"},
      {"NaN crop", [&](Layout& l) { l.items[1].crop = std::array<double, 4>{0, nan, 1, 1}; },
       "item 1 (b) has a `crop` that isn't four numbers"},
      // Counts a sheet can't hold (nesting would make a piece of each copy).
      {"as many placements as a sheet holds", [](Layout& l) { l.placements.resize(kMaxPlacements); }, nullptr},
      {"one placement more", [](Layout& l) { l.placements.resize(kMaxPlacements + 1); },
       "the layout has 100001 placements, more than the 100000 a sheet may hold"},
      {"copies of one item", [](Layout& l) { l.items[0].copies = 4'000'000'000; },
       "item a asks for 4000000000 copies, more than the 100000 a sheet may hold"},
      {"copies in all, none counting as one",
       [](Layout& l) {
         // 99999 plus 1 for the item with 0 copies is exactly 100000, the largest total allowed.
         // The next row has two items of 50001: each is below the limit, but their sum of 100002
         // is not.
         l.items[0].copies = 99'999;
         l.items[1].copies = 0;
       },
       nullptr},
      {"copies in all", [](Layout& l) { l.items[0].copies = l.items[1].copies = 50'001; },
       "the items ask for 100002 copies in all, more than the 100000 a sheet may hold"},
  };
  for (const auto& c : cases) {
    Layout l = base();
    c.change(l);
    const std::string got = outcome([&] {
      l.validate();
      return std::string("ok");
    });
    EXPECT_EQ(got, c.expected ? "error: " + std::string(c.expected) : "ok") << c.what;
  }
}

TEST(LayoutOps, FitLength) {
  Layout l;
  l.margin_top_mm = 10;
  l.margin_bottom_mm = 5;
  l.fit_length();
  // With nothing placed, the top margin stands in for the far edge: 10 + 5 = 15.
  EXPECT_EQ(l.sheet_length_mm, 15);
  l.items = {item("a", 100, 50)};
  l.placements = {{0, 0, 20, Rotation::quarters(1)}};
  l.fit_length();
  // The turned item takes 100 mm along the film from y = 20, so the sheet is 120 + 5 = 125 long.
  EXPECT_EQ(l.sheet_length_mm, 125);
  // A placement above the lead margin doesn't shorten the sheet; a missing item is skipped.
  l.placements = {{0, 0, -45, Rotation{}}, {9, 0, 1000, Rotation{}}};
  // The first copy ends at -45 + 50 = 5, short of the top margin of 10, so the margin wins and the
  // result is 10 + 5. Counting the copy of item 9 would have made the sheet at least 1000 long.
  l.fit_length();
  EXPECT_EQ(l.sheet_length_mm, 15);
}

TEST(LayoutOps, RotationValues) {
  EXPECT_EQ(Rotation::from_degrees(450), Rotation::quarters(1));
  EXPECT_EQ(Rotation::from_degrees(45), std::nullopt);
  EXPECT_TRUE(Rotation::quarters(3).swaps_sides());
  EXPECT_FALSE(Rotation::quarters(2).swaps_sides());
  // Four quarter turns reduce to zero, so the first two values are equal and also hash alike,
  // which an unordered set needs to see them as one. Two entries remain.
  std::unordered_set<Rotation> set = {Rotation::quarters(0), Rotation::quarters(4), Rotation::quarters(1)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(LayoutFiles, IsLayoutFile) {
  struct Case {
    const char* path;
    bool expected;
  };
  // A trailing "/" or "/." doesn't hide the extension, although `std::filesystem::path::extension`
  // alone gives nothing for such paths. A name that is only ".json" has no extension, and a
  // folder's extension doesn't count for the file inside it.
  const Case cases[] = {
      {"Sheet.DTFJOB", true}, {"notes.json", true},  {"/jobs/a/sheet.dtfjob", true}, {"a.JSON/", true},
      {"a.json/.", true},     {".json", false},      {"a.json.bak", false},          {"a.dtf", false},
      {"a/..", false},        {"..", false},          {"/", false},                   {"", false},
      {"dir.json/x", false},  {"a.", false},          {"sheet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_layout_file(c.path), c.expected) << c.path;
}

TEST(LayoutFiles, HidesCutContour) {
  // The base meets every condition for hiding the contour, with an upper-case extension. Each row
  // then breaks one condition or swaps in another accepted value, so a wrong result points at a
  // single rule.
  JobItem base = item("logo", 10, 10);
  base.source = "art/logo.PDF";
  base.cut_source = CutSource::Contour;
  struct Case {
    const char* what;
    std::function<void(JobItem&)> change;
    bool cutting;
    bool expected;
  };
  const Case cases[] = {
      {"pdf, contour", [](JobItem&) {}, true, true},
      {"not cutting", [](JobItem&) {}, false, false},
      {"both", [](JobItem& i) { i.cut_source = CutSource::Both; }, true, true},
      {"svg", [](JobItem& i) { i.source = "a.Svg"; }, true, true},
      {"with a cut file", [](JobItem& i) { i.cut_file = "cut.dxf"; }, true, false},
      {"traced", [](JobItem& i) { i.cut_source = CutSource::Traced; }, true, false},
      {"no cut source", [](JobItem& i) { i.cut_source.reset(); }, true, false},
      {"png", [](JobItem& i) { i.source = "logo.png"; }, true, false},
      {"dot file", [](JobItem& i) { i.source = "art/.pdf"; }, true, false},
      {"no extension", [](JobItem& i) { i.source = "art/pdf"; }, true, false},
  };
  for (const auto& c : cases) {
    JobItem it = base;
    c.change(it);
    EXPECT_EQ(it.hides_cut_contour(c.cutting), c.expected) << c.what;
  }
}

// Item x has relative paths and item y absolute ones, for both the source and the cut file. Only x
// is placed, so y also shows that an item without placements is accepted.
constexpr const char* kFileLayout =
    R"({"name": "f", "sheet_width_mm": 600, "sheet_length_mm": 100, "items": [)"
    R"({"id": "x", "source": "art/x.png", "width_mm": 10, "height_mm": 10, "cut_file": "cuts/x.dxf"},)"
    R"({"id": "y", "source": "/abs/y.png", "width_mm": 10, "height_mm": 10, "cut_file": "/abs/y.dxf"}],)"
    R"("placements": [{"item": 0, "x_mm": 0, "y_mm": 0}]})";

TEST(LayoutFiles, LoadResolvesNextToTheLayout) {
  Scratch s;
  const fs::path file = s.write("jobs/a/sheet.dtfjob", kFileLayout);
  const Layout l = Layout::load(file);
  EXPECT_EQ(l.items[0].source, s.dir / "jobs/a/art/x.png");
  EXPECT_EQ(l.items[0].cut_file, s.dir / "jobs/a/cuts/x.dxf");
  EXPECT_EQ(l.items[1].source, "/abs/y.png");
  EXPECT_EQ(l.items[1].cut_file, fs::path("/abs/y.dxf"));

  // A bare file name leaves relative paths relative to the working folder.
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back right after the load,
  // before `Scratch` removes the folder it points into.
  fs::current_path(s.dir / "jobs/a");
  const Layout bare = Layout::load("sheet.dtfjob");
  fs::current_path(before);
  EXPECT_EQ(bare.items[0].source, "art/x.png");
  EXPECT_EQ(bare.items[0].cut_file, fs::path("cuts/x.dxf"));
}

TEST(LayoutFiles, LoadErrors) {
  Scratch s;
  const std::string dir = s.dir.string();
  EXPECT_EQ(outcome([&] { return Layout::load(s.dir / "none.dtfjob").name; }),
            "error: reading layout " + dir + "/none.dtfjob: No such file or directory (os error 2)");
  // The text is refused while it is being read, before any parsing, so the message says "reading"
  // and gives no line or column.
  EXPECT_EQ(outcome([&] { return Layout::load(s.write("bytes.dtfjob", "{\"name\": \"\xff\"}")).name; }),
            "error: reading layout " + dir + "/bytes.dtfjob: stream did not contain valid UTF-8");
  EXPECT_EQ(outcome([&] { return Layout::load(s.write("p.dtfjob", "{\n  \"name\": \"p\"\n}")).name; }),
            "error: parsing layout " + dir + "/p.dtfjob: missing field `sheet_width_mm` at line 3 column 1");
  EXPECT_EQ(outcome([&] { return Layout::load(s.dir).name; }),
            "error: reading layout " + dir + ": Is a directory (os error 21)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  EXPECT_EQ(outcome([&] { return Layout::load(s.dir / "caf\xe9.dtfjob").name; }),
            "error: reading layout " + dir + "/caf\uFFFD.dtfjob: No such file or directory (os error 2)");
  EXPECT_EQ(outcome([&] { return Layout::load(s.write("caf\xe9.json", "{\n  \"name\": \"p\"\n}")).name; }),
            "error: parsing layout " + dir + "/caf\uFFFD.json: missing field `sheet_width_mm` at line 3 column 1");

  // An invalid layout can be saved; loading it reports the validation message alone.
  Layout bad = sample();
  // The sample has items 0 and 1 only, so index 5 is its one fault.
  bad.placements.push_back({5, 0, 0, Rotation{}});
  bad.save(s.dir / "bad.dtfjob");
  EXPECT_EQ(outcome([&] { return Layout::load(s.dir / "bad.dtfjob").name; }), "error: placement refers to missing item 5");
}

TEST(LayoutFiles, SaveReplacesAtomically) {
  Scratch s;
  // The old content is longer than the new text, so any of it left behind would show in the
  // comparison.
  const fs::path file = s.write("out/sheet.dtfjob", std::string(5000, 'x'));
  const Layout l = sample();
  l.save(file);
  EXPECT_EQ(vask_base::read_file(file), kSamplePretty);
  // Nothing but the file itself is left in the folder.
  size_t entries = 0;
  // The expected file counts 1 and any other entry 100, so a total of 1 means that the file is
  // there and alone. A leftover temporary file would give 101.
  for (const auto& e : fs::directory_iterator(s.dir / "out")) entries += e.path() == file ? 1 : 100;
  EXPECT_EQ(entries, 1u);

  // The system's error, without context.
  EXPECT_EQ(outcome([&] {
              // Uses the saved file as if it were a folder, which the system refuses with "Not a
              // directory".
              l.save(file / "sheet.dtfjob");
              return std::string("ok");
            }),
            "error: Not a directory (os error 20)");
  Layout bad = l;
  bad.items[0].cut_file = "\xfe.dxf";
  EXPECT_EQ(outcome([&] {
              bad.save(file);
              return std::string("ok");
            }),
            "error: path contains invalid UTF-8 characters");
  EXPECT_EQ(vask_base::read_file(file), kSamplePretty);  // a failed save leaves the old file
}

TEST(LayoutFiles, SaveMakesNoFolder) {
  Scratch s;
  s.write("plain", "x");
  const Layout l = sample();
  struct Case {
    std::string_view what, path, error;
  } cases[] = {
      {"a folder that isn't there", "none/sheet.dtfjob", "error: No such file or directory (os error 2)"},
      {"two of them", "none/deeper/sheet.dtfjob", "error: No such file or directory (os error 2)"},
      {"a file where the folder would be", "plain/sheet.dtfjob", "error: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] {
                l.save(s.dir / c.path);
                return std::string("ok");
              }),
              c.error)
        << c.what;
  }
  EXPECT_FALSE(fs::exists(s.dir / "none")) << "no folder is made";
  // The bare name of a file saves in the working folder.
  const fs::path before = fs::current_path();
  fs::current_path(s.dir);
  // A bare name has no folder part, so this covers saving with an empty parent path.
  l.save("bare.dtfjob");
  fs::current_path(before);
  EXPECT_EQ(vask_base::read_file(s.dir / "bare.dtfjob"), kSamplePretty);
}

TEST(LayoutFiles, ConfinePathsToAllowedRoots) {
  Scratch s;
  s.write("root/art/x.png", "x");
  s.write("outside/secret.png", "s");
  // A link inside the allowed folder that leads out of it: by name "root/link/secret.png" lies
  // inside, but once resolved it does not.
  fs::create_symlink(s.dir / "outside", s.dir / "root/link");
  const fs::path root = s.dir / "root";
  // The folder "other" is not created, and the one that matches comes second. A missing root must
  // not cause a failure, and the search has to go on past the first.
  const std::vector<fs::path> roots = {s.dir / "other", root};

  // Runs one item through both steps and returns its final source or the refusal. A cut file can
  // cause a refusal too, but its resolved path isn't shown.
  auto confined = [&](std::string source, std::optional<std::string> cut_file = std::nullopt) {
    Layout l;
    l.items = {item("x", 1, 1)};
    l.items[0].source = source;
    if (cut_file) l.items[0].cut_file = *cut_file;
    // Has to come before `confine_paths`, which would otherwise take the relative paths from the
    // working folder instead of `root`.
    resolve_paths(l, root);
    return outcome([&] {
      confine_paths(l, roots);
      return l.items[0].source.string();
    });
  };
  std::string allowed = (s.dir / "other").string() + ", " + root.string();
  // Holds `allowed` by reference, so setting that string later changes the message expected here.
  // The path shown in a refusal is the joined one as given, with its ".." still in it, not the
  // resolved form.
  auto refused = [&](const std::string& shown) {
    return "error: item 0 (x) uses " + vask_base::quoted(shown) + ", which is outside the folders this layout may use (" +
           allowed + ")";
  };
  const std::string r = root.string();
  EXPECT_EQ(confined("art/x.png"), r + "/art/x.png");
  EXPECT_EQ(confined("art/./sub/../x.png"), r + "/art/x.png");  // the resolved form replaces the path
  EXPECT_EQ(confined(r + "/art/new.png"), r + "/art/new.png");  // need not exist yet
  EXPECT_EQ(confined("../outside/secret.png"), refused(r + "/../outside/secret.png"));
  EXPECT_EQ(confined("art/../../outside/secret.png"), refused(r + "/art/../../outside/secret.png"));
  EXPECT_EQ(confined("link/secret.png"), refused(r + "/link/secret.png"));
  EXPECT_EQ(confined("/etc/passwd"), refused("/etc/passwd"));
  // "rootless.png" begins with the same letters as the allowed folder "root". Comparing the paths
  // as plain text would let it in, so they have to be compared name by name.
  EXPECT_EQ(confined(s.dir.string() + "/rootless.png"), refused(s.dir.string() + "/rootless.png"));
  EXPECT_EQ(confined("art/x.png", "../outside/x.dxf"), refused(r + "/../outside/x.dxf"));
  // Neither "cuts" nor the file in it exists, and the cut file is still accepted because its place
  // is inside the root.
  EXPECT_EQ(confined("art/x.png", "cuts/x.dxf"), r + "/art/x.png");
  // A name that isn't UTF-8 is shown as text, each ill-formed byte one U+FFFD.
  EXPECT_EQ(confined("../outside/caf\xe9.png"), refused(r + "/../outside/caf\uFFFD.png"));

  // So is an allowed folder's name.
  const fs::path latin = s.dir / "caf\xe9";
  fs::create_directory(latin);
  Layout odd;
  odd.items = {item("x", 1, 1)};
  odd.items[0].source = "/etc/passwd";
  EXPECT_EQ(outcome([&] {
              // Views the single path as a list of one, without a vector.
              confine_paths(odd, std::span(&latin, 1));
              return std::string("ok");
            }),
            "error: item 0 (x) uses \"/etc/passwd\", which is outside the folders this layout may use (" +
                (s.dir / "caf\uFFFD").string() + ")");

  // With an empty list of roots the message says "none" where the folders would stand. The source
  // lies in `root` and exists, so the empty list is the only ground for refusing it.
  allowed = "none";
  Layout none;
  none.items = {item("x", 1, 1)};
  resolve_paths(none, root);
  EXPECT_EQ(outcome([&] {
              confine_paths(none, {});
              return std::string("ok");
            }),
            refused(r + "/art/x.png"));
}

}  // namespace
}  // namespace corvel_core::layout
