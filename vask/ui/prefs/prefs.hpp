// vask/ui/prefs/prefs.hpp: the preferences window over a preference schema.
//
//   PrefsState, PrefsHost, PrefsResponse   what the application keeps between frames, what it
//                    lends the window for one frame, and what one frame gives back
//   PrefsOutcome, PageAction               how the footer was used; a page's request
//   PageFacts, PageButton, PrefsStrip      facts only the application knows, drawn in a page
//                    section or in a strip under the title bar
//   Cx               the working context of one frame, handed to everything that draws a page:
//                    set writes a value and records its key, shows applies the visibility rule
//                    and the search filter
//   visible, shown_pages   the one visibility rule; the pages the sidebar lists
//   preferences      draws the whole window for a frame; close, update_settings, press
//   title_bar, body, sidebar, page_header, draw_page, page_facts, strip   the window's parts
//   heading_of       a sidebar group's heading, also over search results
//   section, generated, field_row, control, slider   pages made from the schema's fields
//   drive_search, results   the search's keyboard and its results list
//   search_hits, result_rows, open_result   the matches the host shows, the (page, field)
//                    rows the keyboard walks, and going to one of them
//
// The window never applies a change: it only reports changed keys. It saves the values only
// when the host gives a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/product/prefs.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/prefs_pages/shortcuts_state.hpp"
#include "vask/ui/words.hpp"

namespace vask_commands::registry {
struct Row;
}
namespace vask_ui::theme_picker {
struct ThemeChoice;
struct AccentChoice;
}  // namespace vask_ui::theme_picker
namespace vask_ui::sheets {
struct UpdateFacts;
}

namespace vask_ui::prefs {

using vask_product::prefs::Field;
using vask_product::prefs::Page;
using vask_product::prefs::Schema;
using vask_product::prefs::Value;
using vask_product::prefs::Values;

struct PrefsState {
  std::optional<Values> snapshot;
  prefs_pages::ShortcutsState shortcuts;
  std::string page;
  std::string search;
  std::optional<std::string> save_error;
  std::optional<std::string> page_before_search;
  std::optional<std::string> reveal_field;
  double reveal_until = 0;
  bool revealed = false;
  std::optional<std::pair<std::string, double>> pending_slider;
  size_t selected_result = 0;
  bool open = false;
};

struct PageButton {
  std::string_view id{};
  std::string_view label{};
  std::string_view help{};
  bool enabled = true;
  uint8_t style = 0;  // the push button's style is 4 − style
};

struct PageFacts {
  std::string_view page{};
  std::string_view section{};
  std::span<const std::pair<std::string_view, std::string_view>> rows{};
  std::string_view note{};
  std::span<const PageButton> buttons{};
  std::string_view status{};
  std::optional<uint8_t> tone{};  // none: no status line
};

struct PrefsStrip {
  std::string_view text{};
  std::span<const PageButton> buttons{};
};

// The Agents page's facts; only a host with an agent channel gives them.
struct AgentFacts;

using CustomField = std::function<bool(vask_toolkit::Ui&, const Field&, Values&)>;

struct PrefsHost {
  const Schema& schema;
  std::optional<std::filesystem::path> save_path{};
  CustomField custom_field{};
  std::span<const theme_picker::ThemeChoice> themes{};
  std::span<const theme_picker::AccentChoice> accents{};
  std::span<const vask_commands::registry::Row> commands{};
  std::span<const PageFacts> facts{};
  const sheets::UpdateFacts* updates = nullptr;
  const AgentFacts* agents = nullptr;
  const PrefsStrip* strip = nullptr;
  sheets::Words words{};
  bool allow_theme_import = false;
  bool system_dark = true;
  bool show_opt_in = false;
  bool mac = true;
  // The window frame can be chosen here; off, the frame-choice fields are hidden on any host.
  bool frame_choice = true;
};

enum class PrefsOutcome : uint8_t { Ok = 0, Cancelled = 1, Applied = 2, PageDefaults = 3 };

enum class PageAction : uint8_t { ImportTheme, CheckUpdates };

struct PrefsResponse {
  std::optional<PageAction> action;
  std::vector<std::string> changed;
  std::optional<std::string> strip_button;
  std::optional<std::string> facts_button;
  std::optional<PrefsOutcome> outcome;
};

// The stored value of `key` as that kind; 0 or "" when it is missing or of another kind (a
// whole number reads as a number and a number as a whole number).
int64_t stored_int(const Values& v, std::string_view key);
double stored_float(const Values& v, std::string_view key);
std::string stored_text(const Values& v, std::string_view key);

// Whether the host's flags show a field: visibility 0 always, 1 with show_opt_in, 2 without mac
// where the frame can be chosen.
bool visible(const Field& field, const PrefsHost& host);
// The schema's pages in sidebar order that are built in, have a shown field or have facts.
std::vector<const Page*> shown_pages(const PrefsHost& host);

class Cx {
 public:
  Cx(PrefsState& state, Values& values, const PrefsHost& host, double now);

  // Writes through the schema; a changed value records its key, a refusal is dropped.
  void set(std::string_view key, const Value& value);
  // Known, visible, and inside the search filter (or on a page that matched whole).
  bool shows(std::string_view key) const;
  // No search filter, or the page matched the search whole.
  bool whole() const { return !hits || page_matched; }
  // Ready for drawing page `id`: first section, no filter, not matched.
  void begin_page(std::string_view id);

  std::optional<PageAction> action;
  std::vector<std::string> changed;
  std::optional<std::vector<std::string>> hits;
  std::optional<std::string> pressed;
  PrefsState& state;
  Values& values;
  const PrefsHost& host;
  std::string page;
  std::optional<std::string> highlight;
  double now = 0;
  bool page_matched = false;
  bool first_section = true;
};

// The window, one frame. While the state is closed it only tidies the state.
PrefsResponse preferences(vask_toolkit::Context& ctx, PrefsState& state, Values& values, const PrefsHost& host);
void close(PrefsState& state);

struct UpdateSettings {
  bool auto_check = false, auto_download = false, install_on_quit = false;
};
UpdateSettings update_settings(const Values& values);

// The save step: writes to the host's path when it gives one; a failure goes to save_error.
bool press(PrefsState& state, const Values& values, const PrefsHost& host);

// True when the close button was pressed.
// `mac`: the search field's key hint reads the macOS way (⌘F), else plainly (Ctrl+F).
bool title_bar(vask_toolkit::Ui& ui, PrefsState& state, bool mac = true);
// The body's sidebar width for a body `width` wide, and its height for a screen `screen_height` tall.
float sidebar_width(float width);
float body_height(float screen_height);
void body(vask_toolkit::Ui& ui, Cx& cx, std::span<const Page* const> pages);
void sidebar(vask_toolkit::Ui& ui, Cx& cx, std::span<const Page* const> pages);
// A group's sidebar heading; bytes past the last group read as its heading, Ungrouped has none.
std::string_view heading_of(vask_product::prefs::Group g);
void page_header(vask_toolkit::Ui& ui, const Page& page);
void draw_page(vask_toolkit::Ui& ui, Cx& cx, const Page& page);
void page_facts(vask_toolkit::Ui& ui, Cx& cx, const PageFacts& facts);
std::optional<std::string> strip(vask_toolkit::Ui& ui, const PrefsStrip& strip);

using SectionBody = std::function<void(vask_toolkit::Ui&)>;
void section(vask_toolkit::Ui& ui, Cx& cx, std::string_view title, std::optional<std::string_view> summary,
             const SectionBody& body);
void generated(vask_toolkit::Ui& ui, Cx& cx, std::string_view page);
void field_row(vask_toolkit::Ui& ui, Cx& cx, const Field& field);
void control(vask_toolkit::Ui& ui, Cx& cx, const Field& field);
struct SliderLimits {
  double min = 0, max = 1, step = 1;
  uint8_t decimals = 0;
  std::string_view unit;
};
void slider(vask_toolkit::Ui& ui, Cx& cx, const Field& field, const SliderLimits& limits);

// Runs before anything else reads keys; the results list is drawn while searching.
void drive_search(vask_toolkit::Ui& ui, Cx& cx, std::span<const Page* const> pages);
void results(vask_toolkit::Ui& ui, Cx& cx, std::span<const Page* const> pages);

// The schema's matches for `query` on shown pages, with hidden fields left out; a page left
// with no field that did not match by itself is dropped.
std::vector<vask_product::prefs::PageHits> search_hits(std::string_view query, const PrefsHost& host,
                                                       std::span<const Page* const> pages);
struct ResultRow {
  std::string page, key;
};
std::vector<ResultRow> result_rows(std::span<const vask_product::prefs::PageHits> hits);
// Shows `page`, ends the search, and with a field rings it for 1.2 s from `now`.
void open_result(PrefsState& state, std::string_view page, std::optional<std::string_view> field, double now);

}  // namespace vask_ui::prefs
