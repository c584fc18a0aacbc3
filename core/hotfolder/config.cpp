/*
 * Reads the hot folder description from TOML and takes apart the file names that arrive in those
 * folders. The field lists tell the record reader which keys are required, and load runs the file
 * through it and then notes the folder that resolve joins relative paths onto. The name rules
 * don't touch the disk: a name goes in without its extension, as stem returns it, and whatever
 * doesn't parse as a hint is left unset.
 */
#include "core/hotfolder/config.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

// Optional keys pair with the defaults in WatchFolder, so a new optional field needs a sensible
// initial value there.
void vask_base::Record<corvel_core::hotfolder::WatchFolder>::fields(Fields<corvel_core::hotfolder::WatchFolder>& f) {
  using W = corvel_core::hotfolder::WatchFolder;
  f.req("path", &W::path);
  f.req("printer", &W::printer);
  f.req("media", &W::media);
  f.opt("mode", &W::mode);
  f.opt("batch_quiet_seconds", &W::batch_quiet_seconds);
  f.opt("max_sheet_length_mm", &W::max_sheet_length_mm);
  f.opt("default_width_mm", &W::default_width_mm);
  f.opt("default_copies", &W::default_copies);
  f.opt("allow_rotate", &W::allow_rotate);
  f.opt("crop_marks", &W::crop_marks);
  f.opt("label", &W::label);
  f.opt("preview", &W::preview);
  f.opt("trim", &W::trim);
  f.opt("cut", &W::cut);
  f.opt("cut_offset_mm", &W::cut_offset_mm);
  f.opt("shapes", &W::shapes);
}

void vask_base::Record<corvel_core::hotfolder::HotFolderConfig>::fields(
    Fields<corvel_core::hotfolder::HotFolderConfig>& f) {
  using H = corvel_core::hotfolder::HotFolderConfig;
  f.req("output_dir", &H::output_dir);
  f.opt("poll_seconds", &H::poll_seconds);
  f.opt("settle_seconds", &H::settle_seconds);
  f.req("folders", &H::folders);
}

namespace corvel_core::hotfolder {

namespace fs = std::filesystem;

HotFolderConfig HotFolderConfig::load(const fs::path& path) {
  // The lossy text is for messages only; the file is opened by its original path, which need not
  // be valid UTF-8.
  const std::string shown = vask_product::text::utf8_lossy(path.native());
  const std::string text = vask_base::with_context(fmt::format("reading hot folder config {}", shown),
                                                   [&] { return vask_base::read_text(path); });
  HotFolderConfig config = vask_base::with_context(fmt::format("parsing {}", shown), [&] {
    const vask_base::SourceFile files[] = {{"hot folder config", shown, ""}};
    return vask_base::from_node<HotFolderConfig>(vask_base::parse_toml(text), files);
  });
  // Has to follow the parsing, which produces a whole new object.
  config.config_dir = path.parent_path();
  return config;
}

// With a config in /etc/hf, "in" becomes /etc/hf/in. With an empty config_dir the path stays
// relative to the working directory.
fs::path HotFolderConfig::resolve(std::string_view path) const {
  if (!path.empty() && path.front() == '/') return fs::path(path);
  return config_dir.empty() ? fs::path(path) : config_dir / fs::path(path);
}

namespace {
// The standard decimal form: optional sign, digits with an optional fraction (either side
// of the point may be empty, not both), optional exponent. Nothing else ("inf", hex, blanks).
std::optional<double> decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass and "." doesn't.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no "+"; the sign was checked above.
  std::string_view body = s.front() == '+' ? s.substr(1) : s;
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // from_chars reports too large and too small alike and leaves v unset. strtod tells them apart,
  // giving infinity for 1e400 and 0 for 1e-400, and parse_name_hints turns down both. The copy
  // supplies the closing zero that strtod needs.
  if (r.ec == std::errc::result_out_of_range) return std::strtod(std::string(body).c_str(), nullptr);
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return v;
}

std::optional<uint32_t> count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v stays far below the 64-bit limit however long the text is.
    // 4294967296 is refused.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}
}  // namespace

// "logo@80mmx3" gives a width of 80 and 3 copies. The two halves are judged separately: "logo@x3"
// sets only the copies, "logo@80x0" only the width.
NameHints parse_name_hints(std::string_view name) {
  NameHints hints;
  const size_t at = name.rfind('@');
  if (at == std::string_view::npos) return hints;
  std::string text(name.substr(at + 1));
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The first "x" divides the two. Without one, npos makes the width part run to the end.
  const size_t x = text.find('x');
  std::string_view width = std::string_view(text).substr(0, x);
  const std::string_view copies = x == std::string::npos ? std::string_view() : std::string_view(text).substr(x + 1);
  while (width.ends_with("mm")) width.remove_suffix(2);
  // A width that overflows to infinity is no width either.
  if (const auto w = decimal(width); w && *w > 0 && std::isfinite(*w)) hints.width_mm = *w;
  if (const auto c = count(copies); c && *c >= 1) hints.copies = *c;
  return hints;
}

std::string stem(const fs::path& path) {
  // The last component, with "." components and a trailing "/" disregarded.
  std::string last;
  bool name = false;
  for (const fs::path& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
    // Follows the last component seen, so "a/.." ends as no name even though "a" came before.
    name = s != "/" && s != "..";
  }
  if (!name) return {};
  // Only the last extension goes: "art.tar.gz" becomes "art.tar".
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot != 0) last.resize(dot);
  return vask_product::text::utf8_lossy(last);
}

}  // namespace corvel_core::hotfolder
