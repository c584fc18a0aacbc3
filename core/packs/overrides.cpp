/*
 * Stores calibration answers as partial TOML tables and lays them over the shipped printer and
 * media files. Loading goes from the printer's path to its overrides file and into an Overrides
 * record; apply_printer and apply_media then parse the shipped file, merge the partial table into
 * it and decode the result. Merging works on raw tables, before decoding, so a partial table needs
 * to hold only the keys it changes. Override nodes are tagged before the merge, which lets later
 * messages tell the two files apart. Saving runs the other way, through the same record
 * description.
 */
#include "core/packs/overrides.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "vask/base/file.hpp"
#include "vask/base/record.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/warnings.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

template <>
struct vask_base::Record<corvel_core::packs::WizardProgress> {
  using T = corvel_core::packs::WizardProgress;
  static constexpr std::string_view name = "WizardProgress";
  static void fields(Fields<T>& f) {
    f.opt_skip_empty("skipped", &T::skipped);
    f.opt_skip_empty("notes", &T::notes);
  }
};

namespace corvel_core::packs {
namespace {

using vask_base::Node;
namespace fs = std::filesystem;

// The stored form of a partial table: keys in byte order, and every nested table written as
// a section of its own, also one that was inline in the file it came from.
void clear_inline(Node& n) {
  n.inline_ = false;
  // Arrays are walked as well as tables, so a table inside an array loses its inline form too.
  for (auto& item : n.items()) clear_inline(item);
  for (auto& [k, v] : n.entries()) clear_inline(v);
}

// Works on a copy, so writing a record leaves the nodes in memory as they were.
Node stored(const Node& n) {
  Node out = n.table_value();
  clear_inline(out);
  return out;
}

// Replaces the value under key, or inserts it where byte order puts it.
Node& put(Node& table, std::string_view key, Node value) {
  // A replaced value keeps its place; a new key goes before the first greater one, so "b" lands
  // between "a" and "c". This keeps the byte order only if the table was in order already. The
  // returned reference points into the table's entries, so use it before inserting into the same
  // table again.
  if (Node* existing = table.find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  auto& entries = table.entries();
  auto at = std::find_if(entries.begin(), entries.end(), [&](const Node::Entry& e) { return key < e.first; });
  return entries.insert(at, Node::Entry(std::string(key), std::move(value)))->second;
}

// Takes the table as it is. Its keys are not checked here but when apply_printer or apply_media
// decodes the merged table.
void read_table(const Node& n, Node& out, const vask_base::Reader& r) {
  if (!n.is_table()) r.invalid_type(n, "a map");
  out = n;
}

}  // namespace
}  // namespace corvel_core::packs

// Stands outside corvel_core::packs because a specialization of a vask_base template can't be
// declared in there. It comes after read_table and stored, which it calls, and ahead of the load,
// parse and toml functions that use it.
template <>
struct vask_base::Record<corvel_core::packs::Overrides> {
  using T = corvel_core::packs::Overrides;
  static constexpr std::string_view name = "Overrides";
  static void fields(Fields<T>& f) {
    f.opt("verified", &T::verified);
    f.custom(
         "printer", false,
         [](const Node& n, T& t, const Reader& r) { corvel_core::packs::read_table(n, t.printer, r); },
         [](const T& t) { return corvel_core::packs::stored(t.printer); })
        .skip_if([](const T& t) { return t.printer.entries().empty(); });
    f.custom(
         "media", false,
         [](const Node& n, T& t, const Reader& r) {
           if (!n.is_table()) r.invalid_type(n, "a map");
           t.media.clear();
           for (const auto& [stem, table] : n.entries()) {
             Node v;
             corvel_core::packs::read_table(table, v, r);
             t.media.insert_or_assign(stem, std::move(v));
           }
         },
         [](const T& t) {
           Node out = Node::table();
           // Appending is enough here: the map already yields its stems in byte order.
           for (const auto& [stem, table] : t.media) out.entries().emplace_back(stem, corvel_core::packs::stored(table));
           return out;
         })
        .skip_if([](const T& t) { return t.media.empty(); });
    f.opt("wizard", &T::wizard);
  }
};

namespace corvel_core::packs {

// Walks the path's parts and keeps the last one that is neither empty nor ".", so a trailing slash
// does no harm: "packs/x.y.toml/" gives "x.y". A leading dot is not taken for an extension, so
// ".toml" stays ".toml".
std::string file_stem(const fs::path& path) {
  const std::string& s = path.native();
  std::string_view name;
  size_t k = 0;
  while (k < s.size()) {
    size_t end = s.find('/', k);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + k, end - k);
    if (!part.empty() && part != ".") name = part;
    k = end + 1;
  }
  if (name.empty() || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return vask_product::text::utf8_lossy(name);
}

// Base {a = {x = 1, y = 2}, b = [1, 2]} with overlay {a = {y = 3}, b = [9]} becomes {a = {x = 1, y
// = 3}, b = [9]}. An overlay can add or replace keys but has no way to remove one.
void merge(Node& base, const Node& overlay) {
  if (!base.is_table() || !overlay.is_table()) return;
  for (const auto& [key, value] : overlay.entries()) {
    Node* here = base.find(key);
    if (here && here->is_table() && value.is_table()) merge(*here, value);
    else put(base, key, Node(value));
  }
}

// Splits at every dot and knows no TOML quoting, so a key that itself contains a dot can't be
// addressed. "prn.xdpi" finds or makes the table prn and puts xdpi in it; a path without a dot is
// stored at the top level.
void set_path(Node& table, std::string_view dotted_path, Node value) {
  if (!table.is_table()) table = Node::table();
  Node* cur = &table;
  size_t start = 0;
  for (;;) {
    const size_t dot = dotted_path.find('.', start);
    const std::string_view segment = dotted_path.substr(start, dot == std::string_view::npos ? dotted_path.size() - start : dot - start);
    if (dot == std::string_view::npos) {
      put(*cur, segment, std::move(value));
      return;
    }
    Node* next = cur->find(segment);
    // Inserts only into the table it is leaving and then moves down, so the reference from put
    // stays good for the next round.
    if (!next) next = &put(*cur, segment, Node::table());
    else if (!next->is_table()) *next = Node::table();
    cur = next;
    start = dot + 1;
  }
}

// Only the stem of the printer file counts, not its folder: two printer files with the same stem
// share one overrides file.
fs::path Overrides::path_in(const fs::path& folder, const fs::path& printer_path) {
  return folder / "overrides" / (file_stem(printer_path) + ".toml");
}

Overrides Overrides::load_in(const fs::path& folder, const fs::path& printer_path) {
  const fs::path path = path_in(folder, printer_path);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A failed status lookup counts as no file. A file that is found but can't be read or parsed
  // does throw, with its path in the message.
  if (ec || !fs::exists(st)) return {};
  const std::string shown = vask_product::text::utf8_lossy(path.native());  // messages are UTF-8 text
  const std::string text =
      vask_base::with_context(fmt::format("reading {}", shown), [&] { return vask_base::read_text(path); });
  return vask_base::with_context(fmt::format("parsing {}", shown), [&] {
    const vask_base::SourceFile files[] = {{"overrides", shown, ""}};
    Overrides o = vask_base::from_node<Overrides>(vask_base::parse_toml(text), files);
    // Set after decoding because the path is not a field of the stored record; operator== leaves
    // it out as well.
    o.file = shown;
    return o;
  });
}

Overrides Overrides::load(const fs::path& printer_path) {
  const auto user = vask_product::tavelon().data_dir();
  if (!user) return {};
  return load_in(*user, printer_path);
}

Overrides Overrides::parse(std::string_view toml_text) { return vask_base::from_toml<Overrides>(toml_text); }

std::string Overrides::toml() const { return vask_base::to_toml(*this); }

std::string comment_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Unsigned on purpose: where char is signed, the bytes of a multi-byte UTF-8 character would
    // be negative, pass the test for under 0x20 and be replaced. As it is, they are copied
    // through.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) out += "\xEF\xBF\xBD";
    else out += c;
  }
  return out;
}

fs::path Overrides::save_in(const fs::path& folder, const fs::path& printer_path) const {
  const fs::path path = path_in(folder, printer_path);
  std::error_code ec;
  // A folder that already exists is not an error, so this runs on every save; the first one
  // creates "overrides".
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw vask_base::os_error(ec.value());
  std::string text = fmt::format(
      "# Calibration answers for {} (written by the calibration wizard).\n"
      "# Merged over the shipped printer and media files; delete this file to start over.\n\n",
      comment_text(file_stem(printer_path)));
  text += toml();
  vask_product::write_atomic(path, text);
  return path;
}

fs::path Overrides::save(const fs::path& printer_path) const {
  const auto user = vask_product::tavelon().data_dir();
  // Unlike load, which can fall back to an empty record, a save without a folder must fail, or the
  // answers would be lost unnoticed.
  if (!user) throw vask_base::Error("no user config folder on this system");
  return save_in(*user, printer_path);
}

// media_stem has to be what file_stem gives for the media file, since apply_media looks the table
// up by that. The first value for a stem creates its table.
void Overrides::set_media(std::string_view media_stem, std::string_view dotted_path, std::string value) {
  auto it = media.find(std::string(media_stem));
  if (it == media.end()) it = media.emplace(std::string(media_stem), Node::table()).first;
  set_path(it->second, dotted_path, Node::string(std::move(value)));
}

namespace {

// The files of a merged table: the shipped file, then the overrides file, whose values are
// tagged 1 and stand under `prefix` in it.
std::vector<vask_base::SourceFile> sources(std::string_view kind, const std::string& shipped, const std::string& over,
                                           std::string prefix) {
  std::vector<vask_base::SourceFile> files{{std::string(kind), shipped, ""}};
  // The position matters: overlay tags its nodes with 1, the index of this entry. The prefix
  // restores where a key stands in the overrides file, so prn.xdpi is reported as
  // printer.prn.xdpi.
  files.push_back({"overrides", over.empty() ? std::string("(calibration overrides)") : over, std::move(prefix)});
  return files;
}

// The copy keeps the tag out of the record itself. Tagging has to come before the merge, after
// which shipped and overriding values can't be told apart.
Node overlay(const Node& partial) {
  Node n = partial;
  vask_base::tag_file(n, 1);
  return n;
}

}  // namespace

config::PrinterConfig Overrides::apply_printer(const fs::path& printer_path) const {
  const std::string shown = vask_product::text::utf8_lossy(printer_path.native());  // messages are UTF-8 text
  const std::string text = vask_base::with_context(fmt::format("reading printer config {}", shown),
                                                   [&] { return vask_base::read_text(printer_path); });
  Node table =
      vask_base::with_context(fmt::format("parsing printer config {}", shown), [&] { return vask_base::parse_toml(text); });
  merge(table, overlay(printer));
  const auto files = sources("printer", shown, file, "printer.");
  config::PrinterConfig p = vask_base::with_context(fmt::format("applying calibration overrides to {}", shown),
                                                    [&] { return config::PrinterConfig::from_table(table, files); });
  // Runs on the merged result, so an override that breaks a rule is refused even if the shipped
  // file is valid. It is outside with_context, which leaves its messages bare.
  p.validate();
  return p;
}

config::MediaPreset Overrides::apply_media(const fs::path& media_path) const {
  const std::string stem = file_stem(media_path);
  auto it = media.find(stem);
  if (it == media.end()) return config::MediaPreset::load(media_path);
  // Declared outside the block because its dir is needed at the end, while the warning scope must
  // close before the merged table is read, or those warnings would be silenced too.
  config::MediaPreset shipped;
  {
    // The shipped file's own warnings come again, with the overrides', from the merged table.
    vask_base::WarningScope quiet([](const std::string&) {});
    shipped = config::MediaPreset::load(media_path);
  }
  // The file is read again because the merge needs the raw table, not the decoded preset.
  Node table = vask_base::parse_toml(vask_base::read_text(media_path));
  merge(table, overlay(it->second));
  const std::string shown = vask_product::text::utf8_lossy(media_path.native());  // messages are UTF-8 text
  const auto files = sources("media", shown, file, "media." + vask_base::toml_key(stem) + ".");
  config::MediaPreset m =
      vask_base::with_context(fmt::format("applying calibration overrides to {}", shown),
                              [&] { return config::MediaPreset::from_table(table, files); });
  // The merged table does not supply the folder, so it is taken from the preset loaded by path.
  m.dir = std::move(shipped.dir);
  return m;
}

config::PrinterConfig load_printer(const fs::path& printer_path) {
  return Overrides::load(printer_path).apply_printer(printer_path);
}

// The printer's path selects the overrides file and the media file's stem the table within it, so
// one media file can have different answers for different printers.
config::MediaPreset load_media(const fs::path& media_path, const fs::path& printer_path) {
  return Overrides::load(printer_path).apply_media(media_path);
}

}  // namespace corvel_core::packs
