/*
 * Reads ink measurements from two text formats and writes a third. Delimited lines go straight
 * into percent and value pairs per channel. CGATS text is cut into tokens that keep line ends,
 * then grouped into field names and rows, and only afterwards read as CMYK percentages with a Lab
 * colour. The grouping step checks structure alone, so absent columns, short rows and bad numbers
 * are reported by the row conversion. The CTI3 writer uses field names that the conversion looks
 * for.
 */
#include "core/calibrate/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/calibrate/text.hpp"
#include "core/curves/curves.hpp"
#include "core/icc/describe.hpp"
#include "core/jobs/names.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

// [SECTION] index
//   linearisation CSV reader
//   CGATS tokens and parser
//   measurement rows (Lab, XYZ)
//   CTI3 writer

namespace corvel_core::calibrate {

using curves::upper_ascii;

// [SECTION] linearisation CSV reader

Measurements read_linearization_csv(const std::filesystem::path& path) {
  return linearization_from_text(read_text(path), path);
}

namespace {

// Where ';' or TAB separates the columns, a comma inside one can only be a decimal comma,
// which the reader would split into two numbers: the value read would be its integer part.
void refuse_decimal_comma(std::string_view line, size_t line_no) {
  // Without ';' or TAB the commas are the separators themselves, so there is nothing to refuse.
  if (line.find_first_of(";\t") == std::string_view::npos) return;
  size_t start = 0;
  // Running i up to line.size() handles the last piece, which has no separator after it.
  for (size_t i = 0, column = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != ';' && line[i] != '\t') continue;
    const std::string_view piece = trim(line.substr(start, i - start));
    start = i + 1;
    // Column 0 is the channel name, so a comma there is not taken for a decimal one.
    if (column++ == 0 || piece.find(',') == std::string_view::npos) continue;
    std::string dotted(piece);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    // In "C;50;1,25" the last piece becomes 1.25, a number, and the line is refused; a piece that
    // is still no number with dots passes on to the reader.
    if (parse_number(dotted))
      throw vask_base::Error(fmt::format(
          "line {}: {} reads as a decimal comma: write {}, or separate the columns with commas", line_no, piece,
          dotted));
  }
}

}  // namespace

// The path serves only the message for a text without measurements; nothing is opened here. A
// channel may be spread over many lines, in any order: its pairs are collected in the order they
// appear and sorted later by build_linearization.
Measurements linearization_from_text(std::string_view text, const std::filesystem::path& path) {
  // Spreadsheets often begin a UTF-8 file with a byte-order mark; it is no part of the first channel.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Measurements out;
  size_t pairs = 0;
  size_t line_no = 0;
  size_t pos = 0;
  // A text ending in a newline gives one more, empty line; the <= lets it through, and it is
  // dropped below for having too few columns.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    pos = end + 1;

    // Must see the whole line before it is split, because the loop below also splits at commas.
    refuse_decimal_comma(line, line_no);
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
      if (i == line.size() || line[i] == ',' || line[i] == ';' || line[i] == '\t') {
        pieces.push_back(trim(line.substr(start, i - start)));
        start = i + 1;
      }
    // Blank lines, notes and rows without a value are skipped silently, and columns after the
    // third are ignored.
    if (pieces.size() < 3 || pieces[2].empty()) {
      if (last) break;
      continue;
    }
    const auto percent = parse_number(pieces[1]);
    const auto value = parse_number(pieces[2]);
    if (!percent || !value) {
      // Only the first line may fail to parse, as a heading such as "channel,percent,value"; later
      // on the same text is an error.
      if (line_no == 1) continue;
      throw vask_base::Error(fmt::format("line {}: expected channel,percent,value", line_no));
    }
    // An infinite value would leave build_linearization without a usable range to scale by.
    if (!std::isfinite(*percent) || !std::isfinite(*value))
      throw vask_base::Error(fmt::format("line {}: percent and value must be finite numbers", line_no));
    // Upper-casing the key puts "c" and "C" in one channel.
    out[upper_ascii(pieces[0])].emplace_back(*percent, *value);
    ++pairs;
    if (last) break;
  }
  if (pairs == 0)
    throw vask_base::Error(fmt::format("no measurements found in {}", vask_product::text::utf8_lossy(path.native())));
  return out;
}

// [SECTION] CGATS tokens and parser

namespace {

// A line end is a token of its own, with empty text, because parse_cgats uses it to close a row of
// data.
struct Token {
  std::string text;
  bool eol = false;
  bool quoted = false;  // held a quoted part: a value, never a keyword
};

bool is_keyword(std::string_view t) {
  return t == "BEGIN_DATA_FORMAT" || t == "END_DATA_FORMAT" || t == "BEGIN_DATA" || t == "END_DATA";
}

// Each line starts unquoted, so a quoted part never runs over a line end. Quote marks are dropped
// but remembered: "END_DATA" in quotes yields the same text as the bare word, and only the quoted
// flag tells them apart.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string cur;
    bool quoted = false;
    bool had_quote = false;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '"') {
        quoted = !quoted;
        had_quote = true;
        ++i;
        continue;
      }
      if (!quoted) {
        // The result is the length in bytes of the white space found here, or 0 for none, so a
        // multi-byte space is skipped whole. Inside quotes this test is not made and spaces stay
        // in the token.
        if (size_t n = is_white_space(line.substr(i))) {
          if (!cur.empty()) out.push_back({std::move(cur), false, had_quote});
          cur.clear();
          had_quote = false;
          i += n;
          continue;
        }
      }
      cur += line[i++];
    }
    if (!cur.empty()) out.push_back({std::move(cur), false, had_quote});
    // Added for the last line as well, even without a newline, so the parser sees every row
    // closed.
    out.push_back({{}, true, false});
    if (end == text.size()) break;
    pos = end + 1;
  }
  return out;
}

}  // namespace

// Walks the tokens with three modes. Header ignores everything but the two BEGIN words, Format
// collects names and Data collects cells; each END word returns to Header. Rows may hold fewer
// cells than there are fields, so callers must check the length before indexing.
Cgats parse_cgats(std::string_view text) {
  Cgats out;
  enum class Mode { Header, Format, Data } mode = Mode::Header;
  std::vector<std::string> row;
  for (Token& t : tokenize(text)) {
    const bool keyword = !t.quoted && is_keyword(t.text);
    switch (mode) {
      case Mode::Header:
        if (t.eol) break;
        if (keyword && t.text == "BEGIN_DATA_FORMAT") mode = Mode::Format;
        else if (keyword && t.text == "BEGIN_DATA") mode = Mode::Data;
        break;
      case Mode::Format:
        if (t.eol) break;
        if (keyword && t.text == "END_DATA_FORMAT") mode = Mode::Header;
        else out.fields.push_back(std::move(t.text));
        break;
      case Mode::Data:
        // A line end closes a row that is still short; after a row completed by count, the row is
        // empty and nothing is added.
        if (t.eol) {
          if (!row.empty()) out.rows.push_back(std::move(row));
          row.clear();
          break;
        }
        if (keyword && t.text == "END_DATA") {
          // Keeps cells that stand on the same line before END_DATA.
          if (!row.empty()) out.rows.push_back(std::move(row));
          row.clear();
          mode = Mode::Header;
          break;
        }
        row.push_back(std::move(t.text));
        // A full row closes at once, so with 8 fields a line of 16 cells gives two rows, and one
        // of 10 gives a row of 8 and a row of 2. With no field names read yet, only line ends
        // separate rows.
        if (!out.fields.empty() && row.size() == out.fields.size()) {
          out.rows.push_back(std::move(row));
          row.clear();
        }
        break;
    }
  }
  if (!row.empty()) out.rows.push_back(std::move(row));
  if (out.fields.empty() || out.rows.empty())
    throw vask_base::Error("not a CGATS file (no BEGIN_DATA_FORMAT / BEGIN_DATA)");
  return out;
}

// [SECTION] measurement rows (Lab, XYZ)

namespace {

// The file's field names are upper-cased for the comparison, so the name passed in must be upper
// case already. With duplicate fields the first one wins.
std::optional<size_t> column(const Cgats& c, std::string_view name) {
  for (size_t i = 0; i < c.fields.size(); ++i)
    if (upper_ascii(c.fields[i]) == name) return i;
  return std::nullopt;
}

double cell_number(const std::string& cell) {
  const auto v = parse_number(cell);
  if (!v) throw vask_base::Error({fmt::format("bad number {}", vask_base::quoted(cell)), "invalid float literal"});
  if (!std::isfinite(*v))
    throw vask_base::Error({fmt::format("bad number {}", vask_base::quoted(cell)), "measurements must be finite"});
  return *v;
}

// CIE XYZ to Lab, with XYZ on a scale where white has Y = 100. The white 96.42, 100, 82.49 gives
// ratios of 1 and so Lab 100, 0, 0.
std::array<double, 3> xyz_to_lab(double X, double Y, double Z) {
  // Near black a straight line replaces the cube root; the two meet at the threshold, where both
  // give about 0.2069, so there is no step.
  const auto f = [](double t) { return t > 0.008856451679035631 ? std::cbrt(t) : (t * 903.2962962962963 + 16) / 116; };
  const double fx = f(X / 96.42), fy = f(Y / 100), fz = f(Z / 82.49);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

// Columns are found by name, so their order in the file is free. Lab is taken when all three of
// its columns exist, even if XYZ is there too; XYZ is converted only otherwise.
std::vector<MeasurementRow> cgats_cmyk_lab(const Cgats& cgats) {
  std::string columns;  // as the messages list them
  // Lists at most 16 names so that a file with many columns still gives a readable message.
  for (size_t i = 0; i < cgats.fields.size() && i < 16; ++i) columns += (i ? ", " : "") + cgats.fields[i];
  if (cgats.fields.size() > 16) columns += ", …";
  if (columns.empty()) columns = "none";
  std::array<size_t, 4> cmyk{};
  constexpr std::array<std::string_view, 4> kCmyk{"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
  constexpr std::array<std::string_view, 4> kInk{"cyan", "magenta", "yellow", "black"};
  for (size_t i = 0; i < 4; ++i) {
    const auto c = column(cgats, kCmyk[i]);
    if (!c)
      throw vask_base::Error(fmt::format(
          "measurement file has no {} column, which gives the {} percentage each patch was printed with (its "
          "columns: {})",
          kCmyk[i], kInk[i], columns));
    cmyk[i] = *c;
  }
  std::optional<size_t> id = column(cgats, "SAMPLE_ID");
  if (!id) id = column(cgats, "SAMPLE_NAME");
  const auto L = column(cgats, "LAB_L"), a = column(cgats, "LAB_A"), b = column(cgats, "LAB_B");
  const auto X = column(cgats, "XYZ_X"), Y = column(cgats, "XYZ_Y"), Z = column(cgats, "XYZ_Z");
  const bool lab = L && a && b;
  if (!lab && !(X && Y && Z))
    throw vask_base::Error(fmt::format(
        "measurement file needs LAB_L/LAB_A/LAB_B or XYZ_X/XYZ_Y/XYZ_Z columns, which give the colour measured on "
        "each patch (its columns: {})",
        columns));
  const std::array<size_t, 3> colour = lab ? std::array<size_t, 3>{*L, *a, *b} : std::array<size_t, 3>{*X, *Y, *Z};

  std::vector<MeasurementRow> out;
  out.reserve(cgats.rows.size());
  for (size_t r = 0; r < cgats.rows.size(); ++r) {
    const auto& row = cgats.rows[r];
    // The highest index among the seven cells read below. If it is 7, the row needs at least 8
    // cells; a row that lacks only later, unused columns is accepted.
    const size_t need = std::max(*std::max_element(cmyk.begin(), cmyk.end()), *std::max_element(colour.begin(), colour.end()));
    if (need >= row.size())
      throw vask_base::Error(fmt::format("short row: data row {} has {} values, fewer than the file's {} columns",
                                         r + 1, row.size(), cgats.fields.size()));
    MeasurementRow m;
    // The id column is not counted in need, so it may lie beyond the end of the row; the row
    // number, from 1, then stands in, as it does when there is no id column.
    m.id = id && *id < row.size() ? row[*id] : std::to_string(r + 1);
    for (size_t i = 0; i < 4; ++i) m.cmyk[i] = cell_number(row[cmyk[i]]);
    std::array<double, 3> v{};
    for (size_t i = 0; i < 3; ++i) v[i] = cell_number(row[colour[i]]);
    m.lab = lab ? v : xyz_to_lab(v[0], v[1], v[2]);
    out.push_back(std::move(m));
  }
  return out;
}

// [SECTION] CTI3 writer

std::string ti3_text(const std::vector<MeasurementRow>& rows, std::string_view description,
                     std::string_view created) {
  // The creation time comes in as text, so the same arguments give the same output and the clock
  // is read only in write_ti3.
  std::string out = "CTI3\n\n";
  // CGATS text is ASCII: other text goes in its transliteration.
  out += fmt::format("DESCRIPTOR \"{}\"\n", sanitize_quoted(icc::ascii_form(description)));
  out += "ORIGINATOR \"corvel\"\n";
  out += fmt::format("CREATED \"{}\"\n", created);
  out += "DEVICE_CLASS \"OUTPUT\"\n";
  out += "COLOR_REP \"CMYK_LAB\"\n\n";
  // These eight names fix the order of the values in each row written below; change both together,
  // along with the count.
  out += "NUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
         "END_DATA_FORMAT\n\n";
  out += fmt::format("NUMBER_OF_SETS {}\nBEGIN_DATA\n", rows.size());
  for (const MeasurementRow& r : rows) {
    // An id with white space in it would split into two cells for colprof.
    std::string id;
    for (size_t i = 0; i < r.id.size();) {
      // One white-space character becomes one underscore however many bytes it has: "patch 1" is
      // written as "patch_1".
      if (size_t n = is_white_space(std::string_view(r.id).substr(i))) {
        id += '_';
        i += n;
      } else {
        id += r.id[i++];
      }
    }
    // Quoted, an id such as END_DATA reads back as an id.
    if (is_keyword(id)) id = '"' + id + '"';
    // Numbers are rounded to four decimals, so 33.33333 is written as 33.3333 and reading the text
    // back may differ slightly from the rows.
    out += fmt::format("{} {:.4f} {:.4f} {:.4f} {:.4f} {:.4f} {:.4f} {:.4f}\n", id, r.cmyk[0], r.cmyk[1], r.cmyk[2],
                       r.cmyk[3], r.lab[0], r.lab[1], r.lab[2]);
  }
  out += "END_DATA\n";
  return out;
}

void write_ti3(const std::vector<MeasurementRow>& rows, std::string_view description,
               const std::filesystem::path& path) {
  // The complete text is built before write_text is called, so a failure while formatting happens
  // before any writing starts.
  write_text(path, ti3_text(rows, description, jobs::now_utc()));
}

}  // namespace corvel_core::calibrate
