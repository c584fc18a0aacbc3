/*
 * Checks the embedded fonts from their raw bytes up to drawn glyphs. The first tests pin sizes and
 * digests and run the font script on a temporary cache filled from the embedded spans. The next
 * ones compare the family lists as plain data, without drawing. The layout tests hand the
 * definitions to a `Harness` and read glyph sizes and advances after it has run, and the FreeType
 * tests open the embedded bytes directly, without the toolkit's layout.
 */
#include "vask/look/fonts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vask/base/utf8.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/look_test_util.hpp"
#include "vask/toolkit/internal/font_instances.hpp"

namespace vask_look::fonts {
namespace {

using ::testing::ElementsAre;
using vask_toolkit::FontData;
using vask_toolkit::FontDefinitions;
using vask_toolkit::testing::Harness;
using Names = std::vector<std::string>;

// Gives the digest as lowercase hex, two characters a byte, so a SHA-256 comes out as 64
// characters and compares directly with the digests written in the test.
std::string sha256(std::span<const uint8_t> bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    // Two hex digits and the terminating zero that `snprintf` writes.
    char b[3];
    std::snprintf(b, sizeof b, "%02x", md[i]);
    hex += b;
  }
  return hex;
}

// Pins each embedded file by size and digest, so a font that changes in the build's cache fails
// here even when its size stays the same. Accepting a new font file means changing both values.
TEST(Fonts, EmbeddedFilesAreTheAcceptedOnes) {
  struct Case {
    std::span<const uint8_t> file;
    size_t size;
    std::string digest;
  } cases[] = {
      {plex_sans(), 65488, "1e875856600a34cb44a406a7deef0e3f9ae70e6f636e0f37fbca2248dec2dca4"},
      {plex_mono(), 133796, "ab08018ccd276b79fb2c636bb95b9c543598f9d50505fe92506fcb4dae7810cd"},
      {phosphor(), 488636, "06b91e022b7ee899a63efced879392a74f0bacbda54e4467e9f663220d173a10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.file.size(), c.size);
    EXPECT_EQ(sha256(c.file), c.digest);
  }
}

// scripts/fonts over a cache that holds the three files already (so nothing is fetched):
// the exit status and what it wrote to standard error.
std::pair<int, std::string> check_cache(const std::filesystem::path& cache) {
  // The error text goes into the cache directory itself, so removing the directory removes it too.
  // The shell's `2>` empties the file on each run, so the text read back belongs to the latest run
  // only.
  const auto err = cache / "stderr.txt";
  const std::string cmd = "VASK_FONT_CACHE='" + cache.string() + "' '" + std::string(VASK_SOURCE_DIR) + "/scripts/fonts' 2>'" +
                          err.string() + "'";
  // `std::system` returns a wait status, not the exit code, hence the macros below. A shell that
  // did not exit normally gives -1, which matches neither of the codes the test expects.
  const int status = std::system(cmd.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Runs the script on three states of one cache: all files intact, one with a flipped bit, and the
// same one cut short. The order matters, since each step overwrites the monospace file left by the
// step before.
TEST(Fonts, SetupRefusesAChangedCachedFileNamingIt) {
  // The process id keeps test processes that run at the same time out of each other's cache.
  const auto cache = std::filesystem::temp_directory_path() / ("vask-font-cache-" + std::to_string(::getpid()));
  std::filesystem::create_directories(cache);
  const std::pair<const char*, std::span<const uint8_t>> files[] = {
      {"ibm-plex-sans-latin-standard-normal.woff2", plex_sans()},
      {"IBMPlexMono_400Regular.ttf", plex_mono()},
      {"Phosphor.ttf", phosphor()}};
  // Opening the stream truncates an existing file, so a shorter write leaves no old tail behind.
  // The temporary stream is closed at the end of the statement, which puts the bytes on disk
  // before the script runs.
  auto write = [&](const char* name, std::span<const uint8_t> bytes) {
    std::ofstream(cache / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
  };
  for (const auto& [name, bytes] : files) write(name, bytes);
  EXPECT_EQ(check_cache(cache).first, 0) << check_cache(cache).second;

  // The two calls give spans over the same static array, so their begin and end form one valid
  // range. The bytes are copied because the embedded ones are read-only.
  std::vector<uint8_t> changed(plex_mono().begin(), plex_mono().end());
  changed[1000] ^= 1;  // same size, another digest
  write("IBMPlexMono_400Regular.ttf", changed);
  auto [status, err] = check_cache(cache);
  EXPECT_EQ(status, 1);
  // The message must give the full path of the changed file, and the check after it makes sure
  // that an intact file is not named as well.
  EXPECT_NE(err.find((cache / "IBMPlexMono_400Regular.ttf").string()), std::string::npos) << err;
  EXPECT_EQ(err.find("Phosphor"), std::string::npos) << err;
  // A changed file is never fetched over: it stays as it was.
  EXPECT_EQ(std::filesystem::file_size(cache / "IBMPlexMono_400Regular.ttf"), changed.size());

  // Here the size is wrong too, and the script is expected to report the size it found.
  write("IBMPlexMono_400Regular.ttf", std::span<const uint8_t>(changed).first(500));  // cut short
  std::tie(status, err) = check_cache(cache);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("has 500 bytes"), std::string::npos) << err;
  std::filesystem::remove_all(cache);
}

// Traces the whole chain on the real defaults: each text family has its own embedded font first,
// the icon font second and "Hack" last.
TEST(Fonts, DefinitionsFromTheToolkitDefaults) {
  const FontDefinitions d = definitions();
  EXPECT_THAT(d.families.at("Proportional"), ElementsAre("plex-sans", "phosphor", "Hack"));
  EXPECT_THAT(d.families.at("ui-medium"), ElementsAre("ui-medium", "phosphor", "Hack"));
  EXPECT_THAT(d.families.at("ui-semibold"), ElementsAre("ui-semibold", "phosphor", "Hack"));
  EXPECT_THAT(d.families.at("ui-bold"), ElementsAre("ui-bold", "phosphor", "Hack"));
  EXPECT_THAT(d.families.at("Monospace"), ElementsAre("plex-mono", "phosphor", "Hack"));
  EXPECT_THAT(d.families.at("vask-icons"), ElementsAre("phosphor"));
  // Four sans families, the monospace one and the icon family; a further family in the toolkit's
  // defaults would show up here.
  EXPECT_EQ(d.families.size(), 6u);

  // The four sans entries share the one variable file and differ in weight only.
  struct Case {
    std::string name;
    std::span<const uint8_t> file;
    float weight;
  } cases[] = {{"plex-sans", plex_sans(), 400}, {"ui-medium", plex_sans(), 500}, {"ui-semibold", plex_sans(), 600},
               {"ui-bold", plex_sans(), 700},   {"plex-mono", plex_mono(), 400},  {"phosphor", phosphor(), 400}};
  for (const auto& c : cases) {
    const FontData& f = d.font_data.at(c.name);
    // Compares addresses, not contents: the definitions must point at the embedded bytes
    // themselves, so the four sans entries add no copies of the file.
    EXPECT_EQ(f.span().data(), c.file.data()) << c.name;
    EXPECT_EQ(f.span().size(), c.file.size()) << c.name;
    EXPECT_EQ(f.weight, c.weight) << c.name;
  }
  EXPECT_THAT(sans_families(), ElementsAre("Proportional", "ui-medium", "ui-semibold", "ui-bold"));
}

// Feeds hand-made defaults through `definitions_from` to cover missing families, a missing "Hack"
// and names that are already listed. The expected lists fix the order as well as the members.
TEST(Fonts, DefinitionsFromOtherDefaults) {
  // `hack` controls the font data, not the lists, because `with_symbol_fallback` looks for "Hack"
  // among the data. The other two fonts hold default data, which is enough since these cases
  // compare names and draw nothing.
  auto defaults = [](std::map<std::string, Names> families, bool hack) {
    FontDefinitions d;
    if (hack) d.font_data["Hack"] = FontDefinitions::defaults().font_data.at("Hack");
    d.font_data["Noto"] = FontData{};
    d.font_data["Emoji"] = FontData{};
    d.families = std::move(families);
    return d;
  };
  struct Case {
    const char* what;
    FontDefinitions in;
    // Expected lists for "Proportional", "ui-medium" and "Monospace"; the other two sans weights
    // are built by the same loop.
    Names sans, medium, mono;
  } cases[] = {
      {"no monospace family", defaults({{"Proportional", {"Noto", "Hack"}}}, true),
       {"plex-sans", "phosphor", "Noto", "Hack"}, {"ui-medium", "phosphor", "Noto", "Hack"}, {"plex-mono", "phosphor"}},
      {"no font named Hack", defaults({{"Proportional", {"Noto", "Emoji"}}, {"Monospace", {"Noto"}}}, false),
       {"plex-sans", "phosphor", "Noto", "Emoji"}, {"ui-medium", "phosphor", "Noto", "Emoji"},
       {"plex-mono", "phosphor", "Noto"}},
      // Hack is moved to the end of the sans lists, once; the monospace list keeps it.
      {"Hack first", defaults({{"Proportional", {"Hack", "Noto"}}, {"Monospace", {"Hack", "Noto"}}}, true),
       {"plex-sans", "phosphor", "Noto", "Hack"}, {"ui-medium", "phosphor", "Noto", "Hack"},
       {"plex-mono", "phosphor", "Hack", "Noto"}},
      {"no proportional family", defaults({{"Monospace", {"Hack"}}}, true), {"plex-sans", "phosphor", "Hack"},
       {"ui-medium", "phosphor", "Hack"}, {"plex-mono", "phosphor", "Hack"}},
      // A phosphor already listed somewhere is moved to second place.
      {"phosphor listed", defaults({{"Proportional", {"Noto", "phosphor"}}, {"Monospace", {"phosphor", "Noto"}}}, false),
       {"plex-sans", "phosphor", "Noto"}, {"ui-medium", "phosphor", "Noto"}, {"plex-mono", "phosphor", "Noto"}},
  };
  for (auto& c : cases) {
    // For the "Hack first" case the proportional list goes from Hack, Noto to plex-sans, Hack,
    // Noto, then plex-sans, phosphor, Hack, Noto, and ends as plex-sans, phosphor, Noto, Hack.
    const FontDefinitions d = definitions_from(c.in);
    EXPECT_EQ(d.families.at("Proportional"), c.sans) << c.what;
    EXPECT_EQ(d.families.at("ui-medium"), c.medium) << c.what;
    EXPECT_EQ(d.families.at("Monospace"), c.mono) << c.what;
    EXPECT_EQ(d.families.at("vask-icons"), Names{"phosphor"}) << c.what;
  }
}

// Calls the two steps without `definitions_from`, which shows how they differ: the icon step
// leaves missing text families out, while the symbol step creates the missing sans ones.
TEST(Fonts, IconFontAndSymbolFallbackOnTheirOwn) {
  FontDefinitions d;
  d.families["Proportional"] = {};
  d.families["ui-bold"] = {"ui-bold", "x"};
  // The icon family is replaced as a whole, so this old entry must be gone afterwards.
  d.families["vask-icons"] = {"old"};
  d = with_icon_font(d);
  EXPECT_EQ(d.families.at("Proportional"), Names{"phosphor"});  // an empty list gets it first
  EXPECT_EQ(d.families.at("ui-bold"), (Names{"ui-bold", "phosphor", "x"}));
  EXPECT_EQ(d.families.at("vask-icons"), Names{"phosphor"});
  EXPECT_FALSE(d.families.count("ui-medium"));  // missing families stay missing
  EXPECT_FALSE(d.families.count("Monospace"));

  const FontDefinitions without = with_symbol_fallback(d);
  EXPECT_EQ(without.families, d.families);  // nothing named Hack: nothing changes
  // An entry under this name is all the step looks for; its content plays no part.
  d.font_data["Hack"] = FontData{};
  const FontDefinitions with = with_symbol_fallback(d);
  EXPECT_EQ(with.families.at("ui-bold"), (Names{"ui-bold", "phosphor", "x", "Hack"}));
  EXPECT_EQ(with.families.at("ui-medium"), Names{"Hack"});  // created for the sans families
  EXPECT_FALSE(with.families.count("Monospace"));
}

// Sets size, colour and spacing to chosen values, so that a helper which built a fresh format
// instead of changing the given one would be noticed.
TEST(Fonts, MediumAndBoldFaceSwitchOnlyTheFamily) {
  vask_toolkit::TextFormat f;
  f.font = {22, "Proportional"};
  f.color = vask_toolkit::Color::rgb(10, 20, 30);
  f.letter_spacing = 0.5f;
  // The helpers take the format by value, so `f` keeps its family and serves as the reference for
  // both turns.
  for (auto [out, family] : {std::pair{medium(f), "ui-medium"}, std::pair{bold_face(f), "ui-bold"}}) {
    EXPECT_EQ(out.font.family, family);
    EXPECT_EQ(out.font.size, 22);
    EXPECT_EQ(out.color, f.color);
    EXPECT_EQ(out.letter_spacing, 0.5f);
  }
  // The section overloads hand the format on to the format overloads and must leave the text
  // alone.
  const vask_toolkit::LayoutSection heading{"Queue", f};
  EXPECT_EQ(medium(heading).text, "Queue");
  EXPECT_EQ(medium(heading).format.font, (vask_toolkit::FontId{22, "ui-medium"}));
  EXPECT_EQ(bold_face(heading).format.font, (vask_toolkit::FontId{22, "ui-bold"}));
}

// Laid out after a first pass has put the size into the atlas.
std::shared_ptr<const vask_toolkit::Galley> laid_out(Harness& h, const std::string& text, const vask_toolkit::FontId& font) {
  // Assigned anew whenever the callback runs, so the layout returned is the one from the latest
  // pass. The callback refers to this function's locals, so a caller sets its own before running
  // `h` again.
  std::shared_ptr<const vask_toolkit::Galley> g;
  h.set_ui([&](vask_toolkit::Ui& ui) { g = ui.ctx().layout_no_wrap(text, font, vask_toolkit::Color::white()); });
  h.run();
  h.run();
  return g;
}

// Shows where the symbol's glyph comes from by comparing measurements: laid out at the same size,
// it must have the same advance in text as in the icon family.
TEST(Fonts, CommandSymbolInProportionalTextComesFromTheIconFont) {
  Harness h;
  h.ctx().set_fonts(definitions());
  // The letter comes first, so the symbol is glyph 1 here and glyph 0 in the two layouts below.
  auto text = laid_out(h, "S\uE1C4", {18, "Proportional"});
  auto icon = laid_out(h, "\uE1C4", {18, "vask-icons"});
  auto mono = laid_out(h, "\uE1C4", {18, "Monospace"});
  ASSERT_EQ(text->rows[0].glyphs.size(), 2u);
  const auto& a = text->rows[0].glyphs[1];
  const auto& b = icon->rows[0].glyphs[0];
  // Stops on an empty box, since two glyphs without ink could have equal sizes and prove nothing.
  ASSERT_TRUE(a.quad.is_positive());
  EXPECT_EQ(a.advance, b.advance);
  EXPECT_EQ(a.quad.size(), b.quad.size());
  EXPECT_EQ(mono->rows[0].glyphs[0].advance, b.advance);
  // Plex Sans itself has no such character: the sans font's own fallback would differ.
  FontDefinitions plain = definitions();
  // With the fallbacks taken out of the family, the icon font can no longer supply the symbol, and
  // the advance must differ.
  plain.families["Proportional"] = {"plex-sans"};
  h.ctx().set_fonts(plain);
  auto without = laid_out(h, "\uE1C4", {18, "Proportional"});
  EXPECT_NE(without->rows[0].glyphs[0].advance, b.advance);
}

// A view's first icon is in the atlas already: once an icon size is loaded, every icon of the
// base set is drawn from the icon font in the same frame, with no rebuild.
TEST(Fonts, EveryBaseIconIsInTheAtlasOnceItsSizeIs) {
  Harness h;
  h.ctx().set_fonts(definitions());
  const vask_toolkit::FontId font{16, kIcons};
  // Laying out a single icon brings this size into the atlas; the generation is read only
  // afterwards, so that loading the size is not taken for a rebuild.
  laid_out(h, "\uE182", font);
  const uint64_t generation = h.ctx().font_atlas_generation();
  std::string all;
  size_t count = 0;
  for (const icons::Entry& e : icons::base::entries())
    if (const auto* g = std::get_if<icons::Glyph>(&e.kind)) {
      vask_base::append_utf8(all, g->codepoint);
      ++count;
    }
  std::shared_ptr<const vask_toolkit::Galley> g;
  h.set_ui([&](vask_toolkit::Ui& ui) { g = ui.ctx().layout_no_wrap(all, font, vask_toolkit::Color::white()); });
  // One pass only: a second could hide glyphs that were still missing in the first. The unchanged
  // generation below shows that this pass did not rebuild the atlas.
  h.run();
  EXPECT_FALSE(h.ctx().font_glyphs_pending());
  EXPECT_EQ(h.ctx().font_atlas_generation(), generation);
  size_t inked = 0;
  // A positive box counts as 1, so the sum equals `count` only when each icon in the string was
  // drawn with ink.
  for (const auto& row : g->rows)
    for (const auto& glyph : row.glyphs) inked += glyph.quad.is_positive();
  EXPECT_EQ(inked, count);
}

TEST(Fonts, InkOfHWidensStrictlyWithTheWeight) {
  Harness h;
  // Each sans family alone, without its fallbacks, keeps the atlas small at this size (ink
  // boxes are whole pixels, so the size must be large for one weight step to show).
  FontDefinitions d = definitions();
  // The first entry is the family's own embedded font, so cutting the list to one keeps the weight
  // under test and drops the fallbacks.
  for (const std::string& family : sans_families()) d.families[family].resize(1);
  d.families.erase("Monospace");
  d.families.erase("vask-icons");
  h.ctx().set_fonts(d);
  // Starting from 0, the first weight only has to show some ink; each later one must be wider than
  // the one before it.
  float last = 0;
  for (const char* family : {"Proportional", "ui-medium", "ui-semibold", "ui-bold"}) {
    const float w = laid_out(h, "H", {100, family})->ink().width();
    EXPECT_GT(w, last) << family;
    last = w;
  }
}

// Asks the font files directly whether they contain the characters, so that a fallback font cannot
// cover for a gap.
TEST(Fonts, IconFontHasEveryCharacterTheBaseSetAndTheKeyLabelsUse) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  // FreeType does not copy a memory font: the bytes must outlive the face, which static data does.
  ASSERT_EQ(FT_New_Memory_Face(lib, phosphor().data(), static_cast<FT_Long>(phosphor().size()), 0, &face), 0);
  // These four are listed by hand; the code points of the base set are added to them below.
  std::vector<uint32_t> wanted = {0xE1C4, 0xE8A8, 0xECA6, 0xE52E};
  size_t glyph_entries = 0;
  for (std::string_view id : icons::base::SET.master_ids())
    if (const auto r = icons::base::SET.resolve(id); const auto* g = std::get_if<icons::Glyph>(&r.kind)) {
      wanted.push_back(g->codepoint);
      ++glyph_entries;
    }
  // The exact count keeps the check from passing on an empty or shortened set, and has to be
  // changed along with the set.
  EXPECT_EQ(glyph_entries, 139u);
  // FreeType returns index 0 for a character that the font's map does not have.
  for (uint32_t cp : wanted) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << cp;
  // The sans subset has none of them: they reach text through the family lists.
  FT_Face sans = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, plex_sans().data(), static_cast<FT_Long>(plex_sans().size()), 0, &sans), 0);
  EXPECT_EQ(FT_Get_Char_Index(sans, 0xE1C4), 0u);
  // A letter that must be found shows that the 0 above means a missing symbol and not a face
  // without a usable character map.
  EXPECT_NE(FT_Get_Char_Index(sans, 'H'), 0u);
  // Faces go before the library they were opened with.
  FT_Done_Face(sans);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// A glyph as FreeType draws it.
struct Drawn {
  int left, top, width, rows;
  // In FreeType's 26.6 fixed point, so 64 stands for one pixel.
  long advance;
  // Coverage bytes, `width` for each of `rows`, without the padding a FreeType bitmap may have
  // between rows.
  std::vector<uint8_t> alpha;
};
// The four-iterator form of `std::equal` also compares lengths, so it cannot read past the shorter
// buffer.
bool operator==(const Drawn& a, const Drawn& b) {
  return std::tie(a.left, a.top, a.width, a.rows, a.advance) == std::tie(b.left, b.top, b.width, b.rows, b.advance) &&
         std::equal(a.alpha.begin(), a.alpha.end(), b.alpha.begin(), b.alpha.end());
}

// The sans comes packed (WOFF2) and the toolkit unpacks it once: the unpacked file draws every
// character at every weight as the packed one does; a plain font file needs no unpacking.
TEST(Fonts, TheUnpackedSansDrawsAsThePackedOne) {
  // Owns the unpacked bytes that the faces below read from, so it has to outlive them.
  const std::optional<std::vector<uint8_t>> plain = vask_toolkit::unpacked_font(plex_sans());
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(vask_toolkit::unpacked_font(plex_mono()).has_value());
  EXPECT_FALSE(vask_toolkit::unpacked_font(phosphor()).has_value());

  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  // Gives no value when the character cannot be loaded, so packed and unpacked must agree on
  // failures as well. The glyph slot is reused by the next load, which is why everything is copied
  // out.
  auto draw = [](FT_Face face, uint32_t cp) {
    std::optional<Drawn> out;
    if (FT_Load_Char(face, cp, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) == 0) {
      const FT_Bitmap& b = face->glyph->bitmap;
      Drawn d{face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int>(b.width), static_cast<int>(b.rows),
              face->glyph->advance.x, {}};
      // Rows lie `pitch` bytes apart, which may be more than `width`; only the visible part of
      // each row is copied.
      for (unsigned y = 0; y < b.rows; ++y)
        d.alpha.insert(d.alpha.end(), b.buffer + static_cast<ptrdiff_t>(y) * b.pitch,
                       b.buffer + static_cast<ptrdiff_t>(y) * b.pitch + b.width);
      out = std::move(d);
    }
    return out;
  };
  for (float weight : {400.0f, 600.0f, 700.0f}) {
    // The number found for a weight is passed to FreeType as the face index. Both files must give
    // the same number, or the drawings would compare different weights.
    const std::optional<int> packed_no = vask_toolkit::weight_instance(plex_sans(), 0, weight);
    const std::optional<int> plain_no = vask_toolkit::weight_instance(*plain, 0, weight);
    ASSERT_TRUE(packed_no.has_value()) << weight;
    ASSERT_EQ(plain_no, packed_no) << weight;
    FT_Face packed = nullptr, unpacked = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(lib, plex_sans().data(), static_cast<FT_Long>(plex_sans().size()), *packed_no, &packed), 0);
    ASSERT_EQ(FT_New_Memory_Face(lib, plain->data(), static_cast<FT_Long>(plain->size()), *plain_no, &unpacked), 0);
    // A width of 0 means the same as the height, here 13 pixels.
    ASSERT_EQ(FT_Set_Pixel_Sizes(packed, 0, 13), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(unpacked, 0, 13), 0);
    // From the space up to U+017F, the end of Latin Extended-A: 352 code points for each weight.
    for (uint32_t cp = 0x20; cp < 0x180; ++cp)
      EXPECT_EQ(draw(packed, cp), draw(unpacked, cp)) << "weight " << weight << " U+" << std::hex << cp;
    FT_Done_Face(packed);
    FT_Done_Face(unpacked);
  }
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace vask_look::fonts
