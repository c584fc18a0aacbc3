/*
 * Turns a theme's JSON text into a ThemeFile, stopping at the first fault. read_theme_file checks
 * size, syntax, order and provenance itself, strips names if asked, then hands the document to
 * read_body for the format, the tables, the options and the overlays. Faults name the theme: its
 * own messages start with the id, and those from read_body get it through add_context.
 */
#include "vask/theme/files/theme_file.hpp"

#include <algorithm>

#include "vask/base/json.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::files {

using namespace detail;

namespace {

// Parts that are not arrays are stepped over and left as they are; judging their shape is up to
// read_body.
void drop_upstream_names(Node& doc) {
  skip_upstream_only::tables(doc);
  if (Node* overlays = doc.find("overlays"); overlays && overlays->is_array())
    for (Node& o : overlays->items()) skip_upstream_only::tables(o);
  if (Node* options = doc.find("options"); options && options->is_array())
    for (Node& option : options->items())
      if (Node* swatches = option.is_table() ? option.find("swatches") : nullptr; swatches && swatches->is_array())
        for (Node& s : swatches->items()) skip_upstream_only::tables(s);
}

void read_body(ThemeFile& file, const Node& doc) {
  const Node* format = doc.find("format");
  if (!format || !format->is_string() || format->as_string() != "vask-theme/1")
    fail("not a theme file: `format` must be \"vask-theme/1\"");

  const Node* name = doc.find("name");
  const std::string_view trimmed = name && name->is_string() ? trim(name->as_string()) : std::string_view();
  const size_t chars = char_count(trimmed);
  // The length is counted after trimming, in characters as char_count sees them. A missing or
  // non-string name gives the same fault.
  if (!name || !name->is_string() || chars < 1 || chars > 80) fail("`name` must be 1 to 80 characters");
  file.name = std::string(trimmed);

  const Node* base = doc.find("base");
  if (!base || !base->is_string() || (base->as_string() != "dark" && base->as_string() != "light"))
    fail("`base` must be \"dark\" or \"light\"");
  file.light = base->as_string() == "light";

  file.requires_level = 1;
  if (const Node* req = doc.find("requires")) {
    if (!is_uint(*req)) fail("`requires` must be a nonnegative integer");
    file.requires_level = req->as_uint();
  }
  // Kept because requires_level may be raised below. An accent option in a file without `requires`
  // gives written 1 and level 3, and an option effect beside it is still refused, as that test
  // uses written.
  const uint64_t written = file.requires_level;

  file.layer = parse_layer(doc);
  file.tabs = parse_tabs(doc.find("tabs"), true);

  if (written > 3) return;  // features this reader does not know: options and overlays unread
  const Node* options = doc.find("options");
  file.options = parse_options(options);
  file.accent_opt_out = accent_opt_out(options);
  bool accent_kind = false, effect = false;
  for (const auto& o : file.options) {
    accent_kind = accent_kind || std::holds_alternative<AccentOption>(o.kind);
    effect = effect || o.effect.has_value();
  }
  if (file.accent_opt_out || accent_kind) file.requires_level = 3;
  if (written <= 1 && effect) fail("option effects require `requires` of at least 2");
  // Conditions are read against the options, so those must be parsed first.
  file.overlays = parse_overlays(doc.find("overlays"), file.options);
}

}  // namespace

ThemeFile read_theme_file(std::string_view id, std::string_view text, Names names,
                          std::span<const uint64_t> taken_orders) {
  const std::string theme = "theme " + std::string(id);
  // Tested before parsing, so oversized text costs no parse; exactly 262,144 bytes still pass.
  if (text.size() > kMaxThemeFileBytes) fail(theme + " exceeds the file size limit");
  Node doc;
  try {
    doc = vask_base::parse_json(text);
  } catch (const vask_base::Error& e) {
    fail(theme + ": " + e.display());
  }
  normalize(doc);

  ThemeFile file;
  const Node* order = member(doc, "order");
  if (!order || !is_uint(*order)) fail(theme + ": order must be a nonnegative integer");
  file.order = order->as_uint();
  if (std::find(taken_orders.begin(), taken_orders.end(), file.order) != taken_orders.end())
    fail(theme + ": duplicate order " + std::to_string(file.order));
  const Node* provenance = doc.find("provenance");
  if (!provenance || !provenance->is_string() || trim(provenance->as_string()).empty())
    fail(theme + ": missing provenance");

  // Must come before read_body, which then sees the document without these names.
  if (names == Names::DropUpstream) drop_upstream_names(doc);
  try {
    read_body(file, doc);
  } catch (ThemeError& e) {
    e.add_context(theme);
    throw;
  }
  file.id = std::string(id);
  return file;
}

}  // namespace vask_theme::files
