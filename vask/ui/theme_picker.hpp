// vask/ui/theme_picker.hpp: the pieces the appearance page builds its theme picker from.
//
//   SampleColours   the twelve colours a painted sample of a theme needs
//   PickerGlyph     the picker's own vector glyphs, drawn on a 24-unit grid
//   AccentChoice    one accent offered for a theme, coloured as choosing it resolves
//   swatch_label    the text shown for an accent swatch
//   ThemeChoice     one offered theme: id, name, sample colours, dark, high contrast, imported
//   ThemeCard       what one card shows; card_height and theme_card draw it
//   ThemeSlot       the day or night slot; theme_slot draws it
//   ThemeSegment    one segment of theme_segments, the page's segmented switches and filters
//   theme_import_button   the button that starts importing a theme file
//   paint_theme_sample, glyph, text_at   the painting the widgets share
//
// Everything reads the current tokens at each call; nothing keeps state between frames apart
// from the toolkit's hover and focus by id. Widgets publish their names and rectangles to the
// registry ("prefs:theme_<id>:<i>", "prefs:theme_import", "theme_sample:<x>,<y>").
// A high-contrast theme has its typed ink on its dialog footer at 20:1 or more.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/files/theme_file.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::theme_picker {

struct SampleColours {
  vask_theme::Color app_bar, panel, viewport_top, viewport_bottom, control_fill, control_border, form_primary,
      on_accent, form_ink, form_dim, selected_bg, dialog_border;
  static SampleColours of(const vask_theme::Tokens& t);
  friend bool operator==(const SampleColours&, const SampleColours&) = default;
};

enum class PickerGlyph : uint8_t {
  None = 0,
  Sun = 1,
  Moon = 2,
  HalfCircle = 3,
  Monitor = 4,
  Carousel = 5,
  Grid = 6,
  Check = 7,
  Import = 8,
  Previous = 9,
  Next = 10,
};

struct AccentChoice {
  std::string label;
  std::array<uint8_t, 3> colour{};
  // One per swatch of the theme's accent option (the default swatches when it lists none);
  // one "The theme's own" when the theme has no accent option.
  static std::vector<AccentChoice> for_theme(const vask_theme::files::ThemeFile& theme);
};

std::string swatch_label(const vask_theme::accent_option::AccentSwatch& swatch);

bool is_high_contrast(const vask_theme::Tokens& t);

struct ThemeChoice {
  std::string id;
  std::string name;
  SampleColours sample;
  bool dark = false;
  bool high_contrast = false;
  bool imported = false;
  static ThemeChoice from_file(const vask_theme::files::ThemeFile& theme, bool imported);
};

struct ThemeCard {
  SampleColours sample;
  std::string_view name;
  std::string_view subtitle;
  bool selected = false;
  bool dark = false;
  bool high_contrast = false;
  bool day = false;
  bool night = false;
};

float card_height(float width);
vask_toolkit::Response theme_card(vask_toolkit::Ui& ui, const ThemeCard& card, float width);

// The parts of a card, by the tokens t: the mode pill of a card whose top-left is `card_min`,
// and the badges (night, day, chosen) on the pill's centre line at the sample's right.
vask_toolkit::Rect mode_pill(const vask_theme::Tokens& t, vask_toolkit::Vec2 card_min, bool high_contrast);
struct Badge {
  PickerGlyph glyph = PickerGlyph::None;
  vask_toolkit::Vec2 centre;
};
std::vector<Badge> badges(const vask_theme::Tokens& t, const ThemeCard& card, float sample_right, float centre_y);
// The ink of selected text: form_primary, or selected_ink when that is under 1.5:1 on selected_bg.
vask_theme::Color selected_text_ink(const vask_theme::Tokens& t);
// A badge glyph's ink on form_primary.
vask_theme::Color badge_ink(const vask_theme::Tokens& t);

struct ThemeSlot {
  SampleColours sample;
  std::string_view label;
  std::string_view name;
  std::string_view action;
  float width = 0;
  bool selected = false;
  bool dark = false;
};

vask_toolkit::Response theme_slot(vask_toolkit::Ui& ui, const ThemeSlot& slot);

struct ThemeSegment {
  std::optional<uint64_t> count;
  std::string_view label;
  PickerGlyph glyph = PickerGlyph::None;
};

// "Light" or "Light 12".
std::string segment_text(const ThemeSegment& segment);
float segment_width(vask_toolkit::Ui& ui, const ThemeSegment& segment, bool compact);
// Only the outer corners of the row of segments are rounded.
vask_toolkit::CornerRadius segment_corners(const vask_theme::Tokens& t, size_t index, size_t count);
// The segment clicked (or activated from the keyboard) in this frame, if any.
std::optional<size_t> theme_segments(vask_toolkit::Ui& ui, std::string_view id, std::span<const ThemeSegment> segments,
                                     std::optional<size_t> selected, bool compact);

vask_toolkit::Response theme_import_button(vask_toolkit::Ui& ui, std::string_view text);

void paint_theme_sample(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, const SampleColours& colours,
                        float radius);
void glyph(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, PickerGlyph which, vask_toolkit::Color colour);
// One line, shortened in the middle to fit; alignment 2 is right-aligned, anything else centred.
void text_at(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, std::string_view text, const vask_toolkit::FontId& font,
             vask_toolkit::Color colour, uint8_t alignment);

}  // namespace vask_ui::theme_picker
