/*
 * Exercises the theme file reader: which JSON texts it refuses and with what exact message, what
 * an accepted text becomes, and whether parsed options and overlays survive being written as JSON
 * and read again. Test documents mainly come from doc(), which supplies a valid head, so a case
 * differs from a good file only in the members it adds. error_of() turns a thrown ThemeError into
 * its text and success into an empty string, which lets refusals and acceptances share one table.
 * The later tests also call the option, accent, layer and name functions directly. One test sets a
 * per-thread accent and must clear it again before it ends.
 */
#include "vask/theme/files/theme_file.hpp"

#include <limits>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vask/base/json.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::files {
namespace {

// A good file head with `extra` members after it; a repeated key overrides the head's.
std::string doc(const std::string& extra = "") {
  // The raw string stops before the closing brace so that `extra` can still join the same object.
  // The comma is added only when there is something to join, because JSON allows no trailing
  // comma. For example, doc(R"("base": "grey")") holds `base` twice, and the later "grey" is the
  // one the reader judges.
  return R"({"order": 1, "provenance": "made here", "format": "vask-theme/1", "name": "T", "base": "dark")" +
         (extra.empty() ? "" : ", " + extra) + "}";
}

// Turns the outcome of a read into a comparable string: the display text of a ThemeError, or an
// empty string if nothing was thrown. Only ThemeError is caught, so another exception type escapes
// and fails the calling test instead of passing as a message. Names are read strictly unless the
// caller says otherwise.
std::string error_of(const std::string& text, Names names = Names::Strict) {
  try {
    // The returned theme is dropped on purpose; here it matters only whether the call throws.
    read_theme_file("t", text, names);
  } catch (const ThemeError& e) {
    return e.display();
  }
  // Reached only when the read succeeded. A ThemeError with an empty display text would look the
  // same, so a refusal must carry a message to be noticed by these tests.
  return "";
}

// Repeats a whole string rather than a char, since a character such as "é" takes two bytes in
// UTF-8 and cannot be given to the std::string(count, char) constructor.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// {"opt0": "#000000", …} with `n` entries of the form `key(k)`.
template <class F>
std::string entries(size_t n, F key) {
  // The separator goes in front of each entry but the first, so n = 0 gives an empty string and n
  // = 2 gives "key(0), key(1)". The key function has to return a std::string: the conditional
  // yields a plain char pointer, and `+` joins it only to a real string. That is why the callers
  // wrap bare literals in std::string.
  std::string out;
  for (size_t k = 0; k < n; ++k) out += (k ? ", " : "") + key(k);
  return out;
}

// Pins the full text of each refusal, prefix included, so a changed wording, a changed order of
// checks or a shifted index in the reader fails here. Entries in messages are counted from 1:
// `options[1]` is the first option and `overlays[2]` the second overlay.
TEST(ThemeFile, RefusesEachFaultWithItsMessage) {
  // Pairs one input with the one message it must produce. A text with several faults is there to
  // show which of them is reported, or in what order.
  struct Case {
    // The complete document, not only the added members, so that cases can also break the head or
    // the JSON itself.
    std::string text;
    // Compared as a whole with the result of error_of(), hence never empty in this table.
    std::string message;
  };
  // Eight bool options, o0 to o7. The table uses the block twice and adds an accent opt-out: 8 + 8
  // + 1 = 17 entries, one over the limit of 16. The ids repeat as well, yet the count message is
  // expected, so the length has to be checked before duplicates, and the opt-out counts as an
  // entry.
  const std::string eight_options = entries(8, [](size_t k) { return R"({"id": "o)" + std::to_string(k) + R"(", "type": "bool", "default": true})"; });
  // Several rows fix an order of checks. Ten unknown colours list just x0 to x7, as the collected
  // faults stop at eight. `radii.corner` is named before `radii.radius_md` although written after
  // it, because keys are visited in sorted order. Role `primry` with width 9 reports the width, so
  // the value is judged before the role name. The 33 empty overlays report the count, not the
  // missing `when`. In the cycle z, a, m the first option, z, is named. Moving a check in the
  // reader can therefore break a row without any rule having changed.
  const Case cases[] = {
      // The document and its head.
      {R"({"order": 1)", "theme t: EOF while parsing an object at line 1 column 11"},
      {"[]", "theme t: order must be a nonnegative integer"},
      {doc(R"("order": 4.0)"), "theme t: order must be a nonnegative integer"},
      {doc(R"("order": -1)"), "theme t: order must be a nonnegative integer"},
      {doc(R"("provenance": " \t ")"), "theme t: missing provenance"},
      {doc(R"("provenance": null)"), "theme t: missing provenance"},
      {doc(R"("format": "vask-theme/1 ")"), "theme t: not a theme file: `format` must be \"vask-theme/1\""},
      {doc(R"("name": "   ")"), "theme t: `name` must be 1 to 80 characters"},
      {doc(R"("name": ")" + std::string(81, 'n') + "\""), "theme t: `name` must be 1 to 80 characters"},
      {doc(R"("name": 5)"), "theme t: `name` must be 1 to 80 characters"},
      {doc(R"("base": "grey")"), "theme t: `base` must be \"dark\" or \"light\""},
      {R"({"order": 1, "provenance": "p", "format": "vask-theme/1", "name": "T"})",
       "theme t: `base` must be \"dark\" or \"light\""},
      {doc(R"("requires": null)"), "theme t: `requires` must be a nonnegative integer"},
      {doc(R"("requires": 3.0)"), "theme t: `requires` must be a nonnegative integer"},
      {doc(R"("options": [{"id": "b", "type": "range", "effect": "surface_brightness", "min": 60, "max": 120,
             "step": 1, "default": 100, "unit": "%"}])"),
       "theme t: option effects require `requires` of at least 2"},

      // Colours and radii: collected, at most 8, colours first.
      {doc(R"("colors": {"accent": ["#000000", "#ffffff"]})"), "theme t: `accent` must be a colour such as \"#282828\""},
      {doc(R"("colors": {"accent": 12})"), "theme t: `accent` must be a colour such as \"#282828\""},
      {doc(R"("colors": {"accent": "#12"})"), "theme t: `accent` `\"#12\"` is not a colour such as \"#282828\""},
      {doc(R"("colors": {"accent": ["red"]})"), "theme t: `accent` `\"red\"` is not a colour such as \"#282828\""},
      {doc(R"("colors": {"icons.agent": "#000000"})"), "theme t: `icons.agent` is not a theme colour"},
      {doc("\"colors\": {" + entries(10, [](size_t k) { return "\"x" + std::to_string(k) + "\": \"#000000\""; }) + "}"),
       "theme t: `x0` is not a theme colour; `x1` is not a theme colour; `x2` is not a theme colour; `x3` is not a "
       "theme colour; `x4` is not a theme colour; `x5` is not a theme colour; `x6` is not a theme colour; `x7` is "
       "not a theme colour"},
      {doc(R"("colors": {"zz": "#000000"}, "radii": {"radius_md": 33, "corner": 1})"),
       "theme t: `zz` is not a theme colour; `radii.corner` is not a theme radius; `radii.radius_md` must be an "
       "integer from 0 to 32"},
      {doc(R"("colors": {"zz": "#000000"}, "radii": [])"), "theme t: `radii` must be an object of radius names and values"},
      {doc(R"("radii": null)"), "theme t: `radii` must be an object of radius names and values"},
      {doc(R"("radii": {"radius_sm": 2.0})"), "theme t: `radii.radius_sm` must be an integer from 0 to 32"},
      {doc(R"("radii": {"sketch_mode_radius": 3})"), "theme t: `radii.sketch_mode_radius` is not a theme radius"},
      {doc(R"("radii": {"a": 1, "b": 1, "c": 1, "d": 1, "e": 1, "f": 1})"), "theme t: `radii` has more than 5 entries"},
      {doc(R"("colors": null)"), "theme t: `colors` must be an object of colour names and values"},
      {doc("\"colors\": {" + entries(513, [](size_t k) { return "\"x" + std::to_string(k) + "\": 1"; }) + "}"),
       "theme t: `colors` has more than 512 entries"},

      // Borders.
      {doc(R"("borders": null)"), "theme t: `borders` must be an object of border roles"},
      {doc(R"("borders": {"bevel": {"width": 0, "highlight": "#fff000", "light": "#fff000", "shadow": "#000000",
             "dark_shadow": "#000000"}})"),
       "theme t: `borders.bevel.width` must be a finite number greater than 0 and at most 2"},
      {doc(R"("borders": {"bevel": {"width": 1, "highlight": "#fff000", "light": "#fff000", "shadow": "#000000"}})"),
       "theme t: `borders.bevel.dark_shadow` must be #rrggbb or #rrggbbaa"},
      {doc(R"("borders": {"bevel": {"width": 1, "glow": 1}})"), "theme t: `borders.bevel` has an unknown setting"},
      {doc(R"("borders": {"primary": {"width": 1, "color": "#000000", "gap": 2}})"),
       "theme t: `borders.primary` has an unknown setting"},
      {doc(R"("borders": {"primary": {"width": 4.5, "color": "#000000"}})"),
       "theme t: `borders.primary.width` must be a finite number from 0 to 4"},
      {doc(R"("borders": {"primary": {"width": 1, "color": "black"}})"),
       "theme t: `borders.primary.color` must be #rrggbb or #rrggbbaa"},
      {doc(R"("borders": {"primry": {"width": 1, "color": "#000000"}})"), "theme t: `borders.primry` is not a border role"},
      {doc(R"("borders": {"primry": {"width": 9}})"), "theme t: `borders.primry.width` must be a finite number from 0 to 4"},
      {doc(R"("borders": {"secondary": {"width": 1, "color": "#000000", "pattern": "dashed"}})"),
       "theme t: `borders.secondary.pattern` must be solid or dotted"},
      {doc(R"("borders": {"primary_inset": {"width": 1, "color": "#000000"}})"),
       "theme t: `borders.primary_inset.gap` must be a finite number from 0 to 12"},
      {doc(R"("borders": {"control": 1})"), "theme t: `borders.control` must be an object"},
      {doc(R"("borders": {"a": 1, "b": 1, "c": 1, "d": 1, "e": 1, "f": 1, "g": 1, "h": 1})"),
       "theme t: `borders` has more than seven roles"},

      // Icon palette and tabs.
      {doc(R"("icon_palette": {"x": "#00000080"})"), "theme t: `icon_palette.x` must use opaque colours"},
      {doc(R"("icon_palette": {"Ink": "#000000"})"), "theme t: `icon_palette.Ink` is not an icon role or ramp name"},
      {doc(R"("icon_palette": {"solid": ["#000000", "#ffffff"]})"), "theme t: `icon_palette.solid` must be a list of 3 colours"},
      {doc(R"("icon_palette": {"ink": 1})"), "theme t: `icon_palette.ink` must be a colour such as \"#282828\""},
      {doc(R"("icon_palette": {"solid": ["#000000", "#fff", "#ffffff"]})"),
       "theme t: `icon_palette.solid` `\"#fff\"` is not a colour such as \"#282828\""},
      {doc(R"("icon_palette": null)"), "theme t: `icon_palette` must be an object of icon roles and ramps"},
      {doc("\"icon_palette\": {" + entries(65, [](size_t k) { return "\"i" + std::to_string(k) + "\": \"#000000\""; }) + "}"),
       "theme t: too many icon palette entries"},
      {doc(R"("tabs": null)"), "theme t: `tabs` must be an object"},
      {doc(R"("tabs": {"layout": {"floor": "#000000"}})"), "theme t: `tabs.layout.floor` is not a tab surface"},
      {doc(R"("tabs": {"layout": {"panel": "#0000"}})"), "theme t: `tabs.layout.panel` must be #rrggbb or #rrggbbaa"},
      {doc(R"("tabs": {"layout": 3})"), "theme t: `tabs.layout` must be an object"},

      // Options.
      {doc(R"("options": null)"), "theme t: `options` must be an array of at most 16 entries"},
      {doc(R"("options": [)" + eight_options + ", " + eight_options + R"(, {"id": "accent", "type": "none"}])"),
       "theme t: `options` must be an array of at most 16 entries"},
      {doc(R"("options": [{"id": "accent", "type": "none", "label": {"en": "x"}}])"),
       "theme t: `options[1]`: an accent of type none has no other fields"},
      {doc(R"("options": [{"id": "Dark", "type": "bool", "default": true}])"),
       "theme t: `options[1]`: `id` must match [a-z][a-z0-9_]{0,31}"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true}, {"id": "2d", "type": "bool", "default": true}])"),
       "theme t: `options[2]`: `id` must match [a-z][a-z0-9_]{0,31}"},
      {doc(R"("options": [{"id": "a", "type": 1}])"), "theme t: `options[1]`: `type` must be bool, choice or range"},
      {doc(R"("options": [{"id": "a", "type": "text"}])"), "theme t: `options[1]`: `type` must be bool, choice or range"},
      {doc(R"("options": [{"id": "a", "type": "bool"}])"), "theme t: `options[1]`: `default` must be bool"},
      {doc(R"("options": [{"id": "blur", "type": "range", "max": 80, "default": 10}])"),
       "theme t: `options[1]`: `min` / `max` for blur must stay inside 0 to 60"},
      {doc(R"("options": [{"id": "opacity", "type": "range", "min": 30}])"),
       "theme t: `options[1]`: `min` / `max` for opacity must stay inside 40 to 100"},
      {doc(R"("options": [{"id": "opacity", "type": "bool", "default": true}])"),
       "theme t: `options[1]`: `opacity.type` must be range"},
      {doc(R"("options": [{"id": "tab_colours", "type": "range"}])"), "theme t: `options[1]`: `tab_colours.type` must be bool"},
      {doc(R"("options": [{"id": "blur", "type": "range"}])"),
       "theme t: `options[1]`: `default` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "tab_fade_ms", "type": "range", "default": 240}])"),
       "theme t: `options.tab_fade_ms.parent` must name a bool option"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": 9, "default": 3}])"),
       "theme t: `options[1]`: `step` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "size", "type": "range", "max": 9, "step": 1, "default": 3}])"),
       "theme t: `options[1]`: `min` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": 9, "step": 0, "default": 3}])"),
       "theme t: `options[1]`: `step` must be greater than zero"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 9, "max": 1, "step": 1, "default": 3}])"),
       "theme t: `options[1]`: `min` must not exceed `max`"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": 9, "step": 1, "default": 10}])"),
       "theme t: `options[1]`: `default` must be inside `min` / `max`"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": 9, "step": 1, "default": 3, "unit": "pixel"}])"),
       "theme t: `options[1]`: `unit` must be a string of at most 4 characters"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": 1e39, "step": 1, "default": 3}])"),
       "theme t: `options[1]`: `max` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "values": [{"id": "a", "label": {}}, {"id": "b", "label": {}}]}])"),
       "theme t: `options[1]`: `default` must name an id in `values`"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {}}]}])"),
       "theme t: `options[1]`: `values` must have 2 to 12 choices"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {}}, {"id": "a", "label": {}}]}])"),
       "theme t: `options[1]`: `values.id` duplicates a"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {}}, "b"]}])"),
       "theme t: `options[1]`: `values.id` must match [a-z][a-z0-9_]{0,31}"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a"}, {"id": "b", "label": {}}]}])"),
       "theme t: `options[1]`: `values.label` is required"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {"en": ")" +
           std::string(41, 'x') + R"("}}, {"id": "b", "label": {}}]}])"),
       "theme t: `options[1]`: `values.label.en` must be a string of at most 40 characters"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "label": "A"}])"),
       "theme t: `options[1]`: `label` must be a map of language codes to strings"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "help": {"e n": "A"}}])"),
       "theme t: `options[1]`: `help` has an invalid language code"},
      // Codes are checked in code order, not as written: "de" comes before "zz!".
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "label": {"zz!": "A", "de": 5}}])"),
       "theme t: `options[1]`: `label.de` must be a string of at most 40 characters"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "label": {"zz": 5, "d e": "A"}}])"),
       "theme t: `options[1]`: `label` has an invalid language code"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "section": ")" + std::string(25, 's') + R"("}])"),
       "theme t: `options[1]`: `section` must be a string of at most 24 characters"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "advanced": 1}])"),
       "theme t: `options[1]`: `advanced` must be bool"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "parent": "B"}])"),
       "theme t: `options[1]`: `parent` must be an option id"},
      {doc(R"("requires": 2, "options": [{"id": "opacity", "type": "range", "effect": "surface_brightness"}])"),
       "theme t: `options[1]`: `effect` must be surface_brightness on a custom range option"},
      {doc(R"("requires": 2, "options": [{"id": "b", "type": "range", "effect": "surface_brightness", "min": 60,
             "max": 120, "step": 1, "default": 100}])"),
       "theme t: `options[1]`: surface_brightness requires a percent range inside 60 to 120, default 100 and step 1"},
      {doc(R"("requires": 2, "options": [
             {"id": "b", "type": "range", "effect": "surface_brightness", "min": 60, "max": 120, "step": 1, "default": 100, "unit": "%"},
             {"id": "c", "type": "range", "effect": "surface_brightness", "min": 60, "max": 120, "step": 1, "default": 100, "unit": "%"}])"),
       "theme t: `options.effect` may declare surface_brightness only once"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true}, {"id": "a", "type": "bool", "default": false}])"),
       "theme t: `options.id` duplicates a"},
      {doc(R"("options": [{"id": "p", "type": "bool", "default": true}, {"id": "a", "type": "bool", "default": true, "parent": "p"},
             {"id": "b", "type": "bool", "default": true, "parent": "p"}])"),
       "theme t: `options.parent` p has more than one child"},
      {doc(R"("options": [{"id": "z", "type": "bool", "default": true, "parent": "a"}, {"id": "a", "type": "bool", "default": true, "parent": "m"},
             {"id": "m", "type": "bool", "default": true, "parent": "z"}])"),
       "theme t: `options.z.parent` forms a cycle"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true, "parent": "n"},
             {"id": "n", "type": "range", "min": 0, "max": 1, "step": 1, "default": 0}])"),
       "theme t: `options.a.parent` must name a bool option"},

      // Overlays and conditions.
      {doc(R"("overlays": {})"), "theme t: `overlays` must be an array of at most 32 entries"},
      {doc(R"("overlays": null)"), "theme t: `overlays` must be an array of at most 32 entries"},
      {doc(R"("overlays": [{"colors": {}}])"), "theme t: `overlays[1]`: `when` is required"},
      {doc(R"("overlays": [{"when": 1}])"), "theme t: `overlays[1]`: `when` must be an object"},
      {doc(R"("overlays": [{"when": {"opt": 1}}])"), "theme t: `overlays[1]`: `when.opt` must be an option id"},
      {doc(R"("overlays": [{"when": {"opt": "x", "eq": 1}}])"), "theme t: `overlays[1]`: `when.opt` names unknown option x"},
      {doc(R"("options": [{"id": "accent", "type": "none"}], "overlays": [{"when": {"opt": "accent", "eq": 1}}])"),
       "theme t: `overlays[1]`: `when.opt` names unknown option accent"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size", "gte": 10}}, {"when": {"opt": "size", "gte": 10, "lte": 5}}])"),
       "theme t: `overlays[2]`: `when.gte` must not exceed `when.lte`"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size", "eq": 3, "gte": 1}}])"),
       "theme t: `overlays[1]`: `when.eq` cannot be combined with other comparisons"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size", "eq": "3"}}])"),
       "theme t: `overlays[1]`: `when`: `eq` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size", "lte": true}}])"),
       "theme t: `overlays[1]`: `when`: `lte` must be a finite number representable as f32"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size"}}])"),
       "theme t: `overlays[1]`: `when` needs eq, gte or lte"},
      {doc(R"("options": [{"id": "size", "type": "range", "min": 0, "max": 20, "step": 1, "default": 3}],
             "overlays": [{"when": {"opt": "size", "gt": 1}}])"),
       "theme t: `overlays[1]`: `when` has an unknown comparison"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true}], "overlays": [{"when": {"opt": "a", "gte": 1}}])"),
       "theme t: `overlays[1]`: `when.gte` / `when.lte` require a range option"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true}], "overlays": [{"when": {"opt": "a", "eq": 1}}])"),
       "theme t: `overlays[1]`: `when.eq` must be bool"},
      {doc(R"("options": [{"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {}}, {"id": "b", "label": {}}]}],
             "overlays": [{"when": {"opt": "tone", "eq": "c"}}])"),
       "theme t: `overlays[1]`: `when.eq` must name a choice in `values`"},
      {doc(R"("options": [{"id": "accent", "type": "accent"}], "overlays": [{"when": {"opt": "accent", "eq": 1.5}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      // Not whole, though the nearest float of each is.
      {doc(R"("options": [{"id": "accent", "type": "accent"}], "overlays": [{"when": {"opt": "accent", "eq": 0.99999999999}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      {doc(R"("options": [{"id": "accent", "type": "accent"}], "overlays": [{"when": {"opt": "accent", "eq": 1e-50}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      {doc(R"("options": [{"id": "accent", "type": "accent"}], "overlays": [{"when": {"opt": "accent", "eq": -1}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      {doc(R"("options": [{"id": "accent", "type": "accent"}], "overlays": [{"when": {"opt": "accent", "eq": 6}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      {doc(R"("options": [{"id": "accent", "type": "accent", "swatches": ["own"]}], "overlays": [{"when": {"opt": "accent", "eq": 1}}])"),
       "theme t: `overlays[1]`: `when.eq` on an accent must be a swatch position"},
      {doc(R"("options": [{"id": "a", "type": "bool", "default": true}], "overlays": [{"when": {"opt": "a", "eq": true}, "colors": {"x": "#000000"}}])"),
       "theme t: `overlays[1]`: `x` is not a theme colour"},
      {doc("\"overlays\": [" + entries(33, [](size_t) { return std::string("{}"); }) + "]"),
       "theme t: `overlays` must be an array of at most 32 entries"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists all rows that
  // differ. The input is streamed into the failure because the table has no case names.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// The counterpart of the refusal table: inputs at the edge of a limit or with ignorable content
// must be read, and the resulting fields must hold the checked values. It then compares a strict
// read with one that drops upstream names.
TEST(ThemeFile, AcceptsAndKeepsWhatItChecked) {
  // The size limit: exactly 262,144 bytes is read, one more is refused before parsing.
  std::string big = doc();
  // Pads with spaces just before the closing brace, where JSON allows white space, so the document
  // stays valid while reaching the limit. Both arguments are computed before insert() changes the
  // string, so the second use of big.size() still sees the unpadded length.
  big.insert(big.size() - 1, std::string(kMaxThemeFileBytes - big.size(), ' '));
  // The next two checks mean nothing unless the text is exactly at the limit, so the test stops
  // here if the padding went wrong.
  ASSERT_EQ(big.size(), kMaxThemeFileBytes);
  EXPECT_EQ(error_of(big), "");
  // One trailing space is valid JSON, so nothing but the size can cause this refusal. This message
  // has no colon after the theme id, unlike the others.
  EXPECT_EQ(error_of(big + " "), "theme t exceeds the file size limit");
  // A run of opening braces would give a parse error if it were parsed. Getting the size message
  // instead shows that the length is checked first.
  EXPECT_EQ(error_of(std::string(kMaxThemeFileBytes + 1, '{')), "theme t exceeds the file size limit");

  // Names trimmed and counted in characters, not bytes.
  const ThemeFile multi = read_theme_file("t", doc(R"("name": "  )" + repeat("é", 80) + R"( ")"));
  // The value has two spaces before and one after the 80 letters. Eighty "é" are 160 bytes in
  // UTF-8, so a byte count would exceed the limit of 80, and counting before trimming would give
  // 83.
  EXPECT_EQ(multi.name, repeat("é", 80));
  // The id is the first argument of the read call, not something taken from the document.
  EXPECT_EQ(multi.id, "t");
  EXPECT_FALSE(multi.light);
  // The head has no `requires`, so 1 is the level a file gets by leaving it out.
  EXPECT_EQ(multi.requires_level, 1u);
  EXPECT_EQ(read_theme_file("t", doc(R"("name": "\u3000Dusk\n")")).name, "Dusk");

  // requires 4: options and overlays are not read at all.
  const ThemeFile future = read_theme_file("t", doc(R"("requires": 4, "options": 7, "overlays": [{"when": 1}])"));
  // At level 4 the values 7 and {"when": 1} would be errors if they were looked at. Both lists
  // stay empty instead, and the level is kept as written, so a caller can tell such a file from
  // one without options.
  EXPECT_TRUE(future.options.empty());
  EXPECT_TRUE(future.overlays.empty());
  EXPECT_EQ(future.requires_level, 4u);

  // An accent option or the opt-out raises requires to 3.
  EXPECT_EQ(read_theme_file("t", doc(R"("requires": 1, "options": [{"id": "accent", "type": "accent"}])")).requires_level, 3u);
  // Starts from 0 to show that the level is raised to 3 from whatever lower value was written, as
  // the line above shows for 1.
  const ThemeFile out = read_theme_file("t", doc(R"("requires": 0, "options": [{"id": "accent", "type": "none"}])"));
  EXPECT_TRUE(out.accent_opt_out);
  // The opt-out is kept as a flag, not as an option, so code that walks the options never meets an
  // entry of type none.
  EXPECT_TRUE(out.options.empty());
  EXPECT_EQ(out.requires_level, 3u);

  // Colour forms, translucent colours, dropped names, a plain role of width 0.
  const ThemeFile f = read_theme_file("t", doc(R"("base": "light",
      "colors": {"accent": ["#123456"], "panel": " #12345650 ", "icons.sky": 5, "icon_fill": "#000000"},
      "radii": {"radius_md": 32},
      "borders": {"primary": {"width": 0, "color": "#000000"}, "secondary": {"width": 1, "color": "#101010", "pattern": "dotted"}},
      "icon_palette": {"solid": ["#000000", "#111111", "#222222"], "ink": "#333333"},
      "tabs": {"layout": {"panel": "#000000"}},
      "extra": {"ignored": true})"));
  // The head says "dark"; the repeated `base` in the members wins.
  EXPECT_TRUE(f.light);
  // Four names go in and two stay, `accent` and `panel`. `icons.sky` has the value 5, which is no
  // colour, yet causes no error: names on the dropped list are removed before their values are
  // checked.
  EXPECT_EQ(f.layer.colors.size(), 2u);
  EXPECT_TRUE(f.layer.colors.count("panel"));
  // 32 is the top of the allowed range 0 to 32 and so is still accepted; the refusal table has 33.
  EXPECT_EQ(f.layer.radii.at("radius_md"), 32);
  // Both roles stay, `primary` with width 0 among them. A plain role may be 0 to 4 wide, while
  // `bevel` needs a width greater than 0.
  EXPECT_EQ(f.layer.borders.size(), 2u);
  EXPECT_EQ(f.layer.icon_palette.size(), 2u);
  EXPECT_TRUE(f.tabs.empty());  // the app lists no tabs: a lenient read drops them
  // The layer keeps borders under their role names; parse_borders() turns that table into a struct
  // with one member for each role, which is empty when the role was not given.
  const Borders b = parse_borders(f.layer.borders);
  EXPECT_EQ(b.primary->width, 0);
  // "dotted" is represented by the number 1.
  EXPECT_EQ(b.secondary_pattern, 1);
  EXPECT_FALSE(b.bevel);

  // The catalogue's reading drops the upstream-only names first.
  const std::string upstream = doc(R"("colors": {"logo": "#000000", "icons.agent": "#000000"}, "radii": {"sketch_mode_radius": 3},
      "options": [{"id": "accent", "type": "accent", "swatches": [{"colour": "#102030", "colors": {"gizmo": "#000000"}}]}],
      "overlays": [{"when": {"opt": "accent", "eq": 0}, "colors": {"cube_face": "#000000"}}])");
  // With the default strict names the same text is refused. `icons.agent` comes before `logo` by
  // key order, not as written. The unknown names inside the swatch and the overlay are not in the
  // message, because the faults of the base layer end the read first.
  EXPECT_EQ(error_of(upstream),
            "theme t: `icons.agent` is not a theme colour; `logo` is not a theme colour; `radii.sketch_mode_radius` is "
            "not a theme radius");
  // Same text, other name mode: nothing is thrown, so the swatch name `gizmo` is dropped along
  // with the names in the base layer and the overlay.
  const ThemeFile dropped = read_theme_file("t", upstream, Names::DropUpstream);
  EXPECT_TRUE(dropped.layer.colors.empty());
  EXPECT_TRUE(dropped.layer.radii.empty());
  // The overlay itself survives although its only colour is gone. Dropping names empties a layer
  // but does not remove the overlay, so positions in the list keep their meaning.
  EXPECT_TRUE(dropped.overlays[0].layer.colors.empty());
}

// Some option ids have bounds, steps, units and parents fixed by the reader, and a file may state
// only part of them. This checks what is filled in, what is ignored and what is clamped, and how
// conditions are stored once their option is known.
TEST(ThemeFile, FrameworkOptionsAndConditions) {
  const ThemeFile f = read_theme_file("t", doc(R"("requires": 2, "options": [
      {"id": "opacity", "type": "range", "unit": "px", "label": 7},
      {"id": "blur", "type": "range", "default": 90},
      {"id": "tab_colours", "type": "bool", "default": false},
      {"id": "tab_fade_ms", "type": "range", "default": 240},
      {"id": "accent", "type": "bool", "default": true},
      {"id": "size", "type": "range", "min": 0, "max": 20, "step": 0.5, "default": 3, "unit": "pt", "section": "Look",
       "advanced": true, "label": {"en": "Size", "de": "Größe"}, "help": {"en": "How big"}}],
    "overlays": [{"when": {"opt": "size", "gte": 10}, "radii": {"radius_sm": 0}},
                 {"when": {"opt": "accent", "eq": false}, "colors": {"accent": "#000000"}}])"));
  // The checks below index the list directly, so a wrong size has to end the test here.
  ASSERT_EQ(f.options.size(), 6u);
  // The members are default, min, max, step and unit. The file gave just a unit, "px", which is
  // replaced by "%", and a label of 7, which is ignored without an error.
  EXPECT_EQ(f.options[0].kind, (OptionKind{RangeOption{100, 40, 100, 1, "%"}}));
  EXPECT_TRUE(f.options[0].label.empty());
  // The written default of 90 lies above the upper bound of 60 and is clamped to it. Bounds that
  // go outside the fixed range are refused instead, as the refusal table shows with `max` 80.
  EXPECT_EQ(f.options[1].kind, (OptionKind{RangeOption{60, 0, 60, 1, "px"}}));
  EXPECT_EQ(f.options[3].kind, (OptionKind{RangeOption{240, 0, 600, 20, "ms"}}));
  // The file names no parent; the reader supplies it. `tab_colours` therefore has to be present as
  // a bool option, otherwise the read fails with the message that the parent must name one.
  EXPECT_EQ(f.options[3].parent, "tab_colours");
  EXPECT_EQ(f.options[4].kind, (OptionKind{BoolOption{true}}));  // "accent" as a switch is the theme's own
  // The level stays at 2: only an accent option of type accent or none raises it to 3, not a
  // switch that happens to have the id "accent".
  EXPECT_EQ(f.requires_level, 2u);
  EXPECT_EQ(f.options[5].label.at("de"), "Größe");
  EXPECT_EQ(f.options[5].section, "Look");
  EXPECT_TRUE(f.options[5].advanced);
  // A condition with gte or lte becomes a Range, in which the side that was not written stays
  // empty and so is told apart from a bound of 0.
  EXPECT_EQ(f.overlays[0].when, (Condition{Range{"size", 10.0f, std::nullopt}}));
  // The compared value has the type of the option it names, here a bool, so the options have to be
  // parsed before the overlays.
  EXPECT_EQ(f.overlays[1].when, (Condition{Eq{"accent", false}}));
}

// Covers the places where a narrower integer type, or a different idea of white space, would give
// another answer than the reader should.
TEST(ThemeFile, WholeNumbersAndColourBlanksAtTheirEdges) {
  // Whole numbers past the signed range are still whole; past 64 bits they are not.
  struct Case {
    std::string members;
    std::string message;  // empty: accepted
  };
  // The limits used are 2^64 - 1, the largest accepted whole number, and 2^63, the first value
  // beyond a signed 64-bit integer. The radius 18446744073709551648 is 2^64 + 32: cut down to 64
  // bits it would become 32, a valid radius, so this row fails if the number wraps before its
  // range is checked.
  const Case cases[] = {
      {R"("order": 18446744073709551615)", ""},
      {R"("order": 18446744073709551616)", "theme t: order must be a nonnegative integer"},
      {R"("requires": 9223372036854775808)", ""},
      {R"("requires": 18446744073709551616)", "theme t: `requires` must be a nonnegative integer"},
      {R"("radii": {"radius_md": 9223372036854775808})", "theme t: `radii.radius_md` must be an integer from 0 to 32"},
      {R"("radii": {"radius_md": 18446744073709551648})", "theme t: `radii.radius_md` must be an integer from 0 to 32"},
      // A colour is trimmed of Unicode white space (NEL, paragraph separator, ideographic
      // space); a zero-width no-break space or zero-width space is no white space.
      {R"("colors": {"panel": "\u0085#000000\u2029"})", ""},
      {R"("borders": {"primary": {"width": 1, "color": "\u3000#000000\u00a0"}})", ""},
      {R"("tabs": {"layout": {"panel": "\u2007#000000"}})", ""},
      {R"("colors": {"panel": "\ufeff#000000"})", "theme t: `panel` `\"\ufeff#000000\"` is not a colour such as \"#282828\""},
      {R"("colors": {"panel": "#000000\u200b"})", "theme t: `panel` `\"#000000\u200b\"` is not a colour such as \"#282828\""},
      {R"("icon_palette": {"ink": "\u180e#000000"})",
       "theme t: `icon_palette.ink` `\"\u180e#000000\"` is not a colour such as \"#282828\""},
  };
  // An empty message in the table matches the empty string that error_of() gives for an accepted
  // text, so both kinds of row need just this one comparison.
  for (const auto& c : cases) EXPECT_EQ(error_of(doc(c.members)), c.message) << c.members;
  // The largest level is kept exactly, neither clamped nor passed through a floating-point type,
  // which could not hold 2^64 - 1.
  EXPECT_EQ(read_theme_file("t", doc(R"("requires": 18446744073709551615)")).requires_level, UINT64_MAX);
}

// Fixes how decimal numbers become floats at the upper end of the range, where rounding decides
// between the largest finite float and infinity.
TEST(ThemeFile, NumbersAreTheirNearestF32) {
  // A number reads as a double and then a float; it fails only when that float is infinite.
  auto range_max = [](const std::string& max) {
    // Returns the whole theme and lets a ThemeError escape, so it fits only values expected to be
    // accepted; refused ones go through error_of() further down.
    return read_theme_file("t", doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": )" + max +
                                    R"(, "step": 1, "default": 3}])"));
  };
  // Equal to (2 - 2^-23) * 2^127, about 3.4028234663852886e38.
  constexpr float kMax = std::numeric_limits<float>::max();
  const struct {
    const char* text;
    float max;
  } rounds[] = {{"3.4028234663852886e38", kMax}, {"3.4028235e38", kMax}, {"3.40282356e38", kMax}, {"16777217", 16777216.0f}};
  // The first three texts are kMax itself or lie less than half a float step above it, so they
  // round to kMax. 16777217 is 2^24 + 1, midway between two floats; the tie goes to the even one,
  // 16777216. std::get also asserts that the option was read as a range, since it throws for
  // another kind.
  for (const auto& c : rounds)
    EXPECT_EQ(std::get<RangeOption>(range_max(c.text).options[0].kind).max, c.max) << c.text;
  // The first text is the halfway point between kMax and 2^128. A tie goes to the even neighbour,
  // which here means infinity, so this is the smallest magnitude that is refused. The
  // 3.40282356e38 accepted above lies just below it.
  for (const char* text : {"3.4028235677973366e38", "3.4028236e38", "1e39"})
    EXPECT_EQ(error_of(doc(R"("options": [{"id": "size", "type": "range", "min": 1, "max": )" + std::string(text) +
                           R"(, "step": 1, "default": 3}])")),
              "theme t: `options[1]`: `max` must be a finite number representable as f32")
        << text;
  // The same rounding on the negative side: the text is slightly beyond -kMax and still reads as
  // -kMax, not as minus infinity.
  EXPECT_EQ(std::get<RangeOption>(read_theme_file("t", doc(R"("options": [{"id": "size", "type": "range",
      "min": -3.4028235e38, "max": 9, "step": 1, "default": 3}])")).options[0].kind).min, -kMax);
}

// First the refusals for the members of an accent option, then forms that must be accepted, then
// the fields of one accent option in full and the recipe and reach derived from it.
TEST(AccentOption, ChecksAndReading) {
  // Puts the members into the single option of a document, so each message speaks of `options[1]`.
  // Empty members leave a bare accent option without a trailing comma, which is a valid one.
  auto accent = [](const std::string& members) {
    return error_of(doc(R"("options": [{"id": "accent", "type": "accent")" + (members.empty() ? "" : ", " + members) + "}]"));
  };
  // As the option is the same in each row, only what is special to the accent is stored, and the
  // common start of the message is added when comparing.
  struct Case {
    std::string members;
    std::string message;  // after "theme t: `options[1]`: "
  };
  // One more than the eight swatches allowed. Each entry is valid alone and repeats are no fault,
  // so only the count can be refused.
  const std::string nine = entries(9, [](size_t) { return std::string("\"own\""); });
  // The keys k0 to k64 are no theme colours either. The expected message is about the number of
  // entries, so the count has to be checked before the names.
  const std::string colors65 = entries(65, [](size_t k) { return "\"k" + std::to_string(k) + "\": \"#000000\""; });
  // Two ways of counting meet here. `swatches[3]` in a message counts from 1, but `default` is a
  // position from 0: without a swatch list there are six default swatches, so 5 is the last
  // position and 6 is refused. Lightness and vividness pairs must ascend, with [0.5, 0.5] already
  // a fault, while a hue pair is checked only against 0..360. Values of the wrong JSON shape give
  // the `accent`: messages, and these are compared word for word like the rest.
  const Case cases[] = {
      {R"("parent": "x")", "`accent` has an unknown field parent"},
      {R"("swatches": [)" + nine + "]", "`swatches` has at most 8 entries"},
      {R"("swatches": ["own", "product", "#11223380"])", "`swatches[3]` must be \"own\", \"product\" or an opaque #rrggbb"},
      {R"("swatches": ["blue"])", "`swatches[1]` must be \"own\", \"product\" or an opaque #rrggbb"},
      {R"("swatches": [{"hue": 400, "vividness": 5}])", "`swatches[1]` needs a hue in 0..360 and a vividness in 0..100"},
      {R"("swatches": [{"colour": "#123456", "colors": {)" + colors65 + "}}]", "`swatches[1]` has too many overlay entries"},
      {R"("swatches": [{"colour": "#12345680"}])", "`swatches[1]` `colour` must be an opaque #rrggbb"},
      {R"("swatches": [{"colour": "#123456", "colors": {"bogus": "#000000"}}])", "`swatches[1]` `colors` names an unknown key bogus"},
      {R"("swatches": [{"colour": "#123456", "colors": {"panel": 3}}])",
       "`swatches[1]` `colors.panel`: must be a colour such as \"#282828\""},
      {R"("swatches": [{"colour": "#123456", "icon_palette": {"ink": "#00000080"}}])",
       "`swatches[1]` `icon_palette`: `icon_palette.ink` must use opaque colours"},
      {R"("swatches": [5])", "`accent`: data did not match any variant of untagged enum AccentSwatch"},
      {R"("swatches": [{"hue": 10}])", "`accent`: data did not match any variant of untagged enum AccentSwatch"},
      {R"("custom": 3)", "`accent`: data did not match any variant of untagged enum CustomSetting"},
      {R"("default": 1.5)", "`accent`: data did not match any variant of untagged enum AccentDefault"},
      {R"("recipe": "soft")", "`accent`: invalid type: string \"soft\", expected struct AccentRecipeSpec"},
      {R"("floors": 7)", "`accent`: invalid type: integer `7`, expected struct AccentFloors"},
      {R"("reach": "controls")", "`accent`: invalid type: string \"controls\", expected a sequence"},
      {R"("default": 6)", "`default` must name a swatch position"},
      {R"("default": "first")", "`default` must be a swatch position or \"custom\""},
      {R"("default": "custom", "custom": false)", "`default` is \"custom\" but the theme offers no Custom"},
      {R"("custom": {"lightness": [0.5, 0.5]})", "`custom.lightness` needs low below high"},
      {R"("custom": {"lightness": [0.1, 0.5]})", "`custom.lightness` must be two ascending numbers in 0.2..0.95"},
      {R"("custom": {"vividness": [50, 20]})", "`custom.vividness` must be two ascending numbers in 0..100"},
      {R"("custom": {"hue": [300, 361]})", "`custom.hue` must be two hues in 0..360"},
      {R"("custom": {"default": {"hue": 10, "vividness": 101}})",
       "`custom.default` needs a hue in 0..360 and a vividness in 0..100"},
      {R"("reach": ["controls", "menus"])", "`reach` names an unknown family menus"},
      {R"("recipe": {"soft": 0.6})", "`recipe.soft` must be in 0.05..0.5"},
      {R"("recipe": {"edge_lift": -0.1})", "`recipe.edge_lift` must be in 0..0.2"},
      {R"("recipe": {"on_accent": "bright"})", "`recipe.on_accent` must be auto, dark or light"},
      {R"("pin": ["accent", "panel"])", "`pin` names at most 16 tokens of the accent family"},
      {R"("floors": {"text": 22})", "`floors` must be contrast ratios in 1..21"},
      {R"("section": 5)", "`section` must be a string of at most 24 characters"},
      {R"("advanced": "yes")", "`advanced` must be bool"},
  };
  for (const auto& c : cases) EXPECT_EQ(accent(c.members), "theme t: `options[1]`: " + c.message) << c.members;

  // Accepted: a recipe member the reader does not know, a mark floor below 3, the array forms.
  for (const std::string ok : {R"("recipe": {"soft": 0.2, "shine": 1})", R"("floors": {"mark": 2, "text": null})",
                               R"("recipe": [0.2, 0.1, "dark"])", R"("custom": [[0, 360], null, [0.3, 0.6], [10, 20]])",
                               R"("default": "custom", "custom": true)", ""})
    EXPECT_EQ(accent(ok), "") << ok;

  const ThemeFile f = read_theme_file("t", doc(R"("options": [{"id": "accent", "type": "accent",
      "swatches": ["own", {"hue": 250, "vividness": 55}, {"colour": "#1a2b3c", "colors": {"panel": "#000000"}}],
      "custom": {"vividness": [0, 35]}, "default": 2, "reach": ["controls", "logo"], "pin": ["chip"],
      "recipe": {"on_accent": "light"}, "floors": {"text": 7, "mark": 4.5}, "label": {"en": "Accent"}}])"));
  // A reference into `f`, which has to stay alive while `spec` is used. std::get throws if the
  // option was not read as an accent.
  const auto& spec = std::get<AccentOption>(f.options[0].kind).spec;
  // The swatch list is optional, hence the arrow: leaving it out is a state of its own and not the
  // same as an empty list.
  EXPECT_EQ(spec.swatches->size(), 3u);
  EXPECT_EQ(std::get<accent_option::HueSwatch>((*spec.swatches)[1]), (accent_option::HueSwatch{250, 55}));
  // The families named in `reach` are joined as bits, so their order in the file makes no
  // difference.
  EXPECT_EQ(spec.reach_mask(), accent_option::kControls | accent_option::kLogo);
  // Converts what the file stated into the recipe used for working out colours; members the file
  // left out stay unset or take a default, as the next checks show.
  const AccentRecipe r = spec.to_recipe();
  // The floor comes from `text`, 7, and not from `mark`, 4.5.
  EXPECT_EQ(r.floor, 7);
  EXPECT_EQ(r.on_accent, OnAccent::Light);
  // The recipe names only `on_accent`, so `soft` stays empty and does not take on a number.
  EXPECT_FALSE(r.soft);
  // With no floors given the text floor is 4.5.
  EXPECT_EQ(accent_option::AccentSpec{}.to_recipe().floor, 4.5);
  // Leaving `reach` out means the full reach: 63 is binary 111111, all six family bits. An empty
  // `reach` array is a different statement and must not be read as this default.
  EXPECT_EQ(accent_option::AccentSpec{}.reach_mask(), 63);
  EXPECT_EQ(f.options[0].label.at("en"), "Accent");
  EXPECT_EQ(f.requires_level, 3u);
}

// Checks the swatches and the option definition that apply when a theme states none, then that the
// product accent belongs to the thread that set it.
TEST(AccentOption, DefaultsAndProductAccentPerThread) {
  const auto swatches = accent_option::default_swatches();
  // Needed before swatches[0] and swatches[5] are touched, as indexing past the end would be
  // undefined behaviour.
  ASSERT_EQ(swatches.size(), 6u);
  EXPECT_EQ(std::get<accent_option::NamedSwatch>(swatches[0]).name, "product");
  EXPECT_EQ(std::get<accent_option::HueSwatch>(swatches[5]), (accent_option::HueSwatch{300, 55}));
  EXPECT_EQ(accent_option::implicit_def().id, "accent");
  // The implied option equals a default-constructed AccentOption, so no setting in it counts as
  // stated by a theme.
  EXPECT_EQ(accent_option::implicit_def().kind, (OptionKind{AccentOption{}}));

  // Set on the test's own thread. From here to the reset there must be no ASSERT, because a fatal
  // failure returns at once and would leave the value behind for later tests on this thread.
  accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{Color{31, 168, 214, 255}, Color{11, 132, 176, 255}};
  bool unset_elsewhere = false;
  // The new thread looks at its own copy, which nobody has set. The lambda writes to a local
  // through a reference; join() makes sure that the write is finished, and the local still alive,
  // before it is read below.
  std::thread([&] { unset_elsewhere = !accent_option::PRODUCT_ACCENT.has_value(); }).join();
  EXPECT_TRUE(unset_elsewhere);
  EXPECT_TRUE(accent_option::PRODUCT_ACCENT.has_value());
  // Restores the unset state, since tests in one process normally run on the same thread.
  accent_option::PRODUCT_ACCENT.reset();
}

// Writes options, overlays, conditions and accent specs as JSON and parses them again; each must
// equal what the first read gave. A field added to one of these types but forgotten in its JSON
// form fails here as soon as a text below uses it.
TEST(ThemeFile, JsonFormsReadBackEqual) {
  // The texts carry values that are easily lost on the way. `lift` names a parent that is declared
  // after it, 0.1 and 0.3 have no exact float, `reach` is empty rather than absent, and one swatch
  // colour has a leading blank. The condition on accent position 3 is the last valid one, as the
  // list has four swatches. The second text covers `custom` as false and a `default` of 0, two
  // values that a careless test for "not set" would skip.
  const std::string texts[] = {
      doc(R"("requires": 2, "options": [
        {"id": "opacity", "type": "range", "min": 50},
        {"id": "tab_colours", "type": "bool", "default": true},
        {"id": "tab_fade_ms", "type": "range", "default": 240},
        {"id": "tone", "type": "choice", "default": "b", "values": [{"id": "a", "label": {"en": "A"}}, {"id": "b", "label": {}}],
         "label": {"en": "Tone", "ja": "トーン"}, "help": {"en": "Pick"}},
        {"id": "lift", "type": "bool", "default": false, "parent": "tone_on"},
        {"id": "tone_on", "type": "bool", "default": true, "advanced": true, "section": "More"},
        {"id": "bright", "type": "range", "effect": "surface_brightness", "min": 60, "max": 120, "step": 1, "default": 100, "unit": "%"},
        {"id": "size", "type": "range", "min": -1.5, "max": 20.25, "step": 0.1, "default": 0.3},
        {"id": "accent", "type": "accent", "swatches": ["own", "#102030", {"hue": 250.5, "vividness": 55},
         {"colour": " #1a2b3c", "colors": {"panel": ["#000000"]}, "icon_palette": {"ink": "#111111"}}],
         "custom": {"hue": [300, 60], "lightness": [0.3, 0.6], "default": [10, 20]}, "default": "custom",
         "reach": [], "recipe": {"soft": 0.25, "edge_lift": 0.1, "on_accent": "auto"}, "pin": ["chip", "accent"],
         "floors": {"mark": 3.5}}],
       "overlays": [
        {"when": {"opt": "tone", "eq": "a"}, "colors": {"panel": "#101010"}, "radii": {"radius_md": 3}},
        {"when": {"opt": "size", "gte": 0.5, "lte": 9}, "borders": {"control": {"width": 1, "color": "#000000"}}},
        {"when": {"opt": "size", "lte": 2}, "icon_palette": {"solid": ["#000000", "#111111", "#222222"]}},
        {"when": {"opt": "size", "eq": 0.3}},
        {"when": {"opt": "accent", "eq": 3}},
        {"when": {"opt": "tone_on", "eq": true}}])"),
      doc(R"("options": [{"id": "accent", "type": "accent", "custom": false, "default": 0, "swatches": ["product"]}])"),
  };
  for (const auto& text : texts) {
    const ThemeFile f = read_theme_file("t", text);
    // Collects the single forms in an array because parse_options() takes the whole list: parents,
    // cycles and duplicates can be judged only across all options.
    Node options = Node::array();
    for (const auto& o : f.options) options.push(json_form(o));
    const auto reread = parse_options(&options);
    // The comparison is with the first parsed result, not with the source text, since the reader
    // fills in bounds, units and parents that the text leaves out.
    EXPECT_EQ(reread, f.options) << vask_base::write_json(options);
    Node overlays = Node::array();
    for (const auto& o : f.overlays) overlays.push(json_form(o));
    // The overlays are parsed against the original options, because a condition is valid only for
    // a known option and takes its value type from it.
    EXPECT_EQ(parse_overlays(&overlays, f.options), f.overlays) << vask_base::write_json(overlays);
    // Repeats the check for the condition alone, so that a failure points to the condition rather
    // than to the layer that comes with it.
    for (const auto& o : f.overlays) EXPECT_EQ(parse_condition(json_form(o.when), f.options), o.when);
    for (const auto& o : f.options) {
      // Null for options of another kind, which have no accent spec to check.
      if (const auto* a = std::get_if<AccentOption>(&o.kind)) {
        EXPECT_EQ(accent_option::read_spec(accent_option::json_form(a->spec)), a->spec);
      }
    }
  }
  // Member order of the forms.
  const ThemeFile f = read_theme_file("t", texts[0]);
  // Unset members such as `section`, `advanced` and `parent` are left out, but the empty label of
  // choice b is written as {}, because `values.label` is required when the text is read back.
  EXPECT_EQ(vask_base::write_json(json_form(f.options[3]), vask_base::JsonStyle::Compact),
            R"({"id":"tone","type":"choice","default":"b","values":[{"id":"a","label":{"en":"A"}},{"id":"b","label":{}}],)"
            R"("label":{"en":"Tone","ja":"トーン"},"help":{"en":"Pick"}})");
  // The text gave only a default of 240. The form states the filled-in bounds, step, unit and
  // parent too, and floats keep a decimal part, so 240 is written as 240.0.
  EXPECT_EQ(vask_base::write_json(json_form(f.options[2]), vask_base::JsonStyle::Compact),
            R"({"id":"tab_fade_ms","type":"range","default":240.0,"min":0.0,"max":600.0,"step":20.0,"unit":"ms","parent":"tab_colours"})");
  // An accent value is written as an object with named members, in the order hue, then vividness.
  EXPECT_EQ(vask_base::write_json(json_form(OptionValue{AccentValue{10, 20.5f}}), vask_base::JsonStyle::Compact),
            R"({"hue":10.0,"vividness":20.5})");
  // JSON has no way to write NaN, so null takes its place; such a value does not come back as a
  // number.
  EXPECT_EQ(vask_base::write_json(json_form(OptionValue{NAN}), vask_base::JsonStyle::Compact), "null");
}

// Checks the name tables against the token structs: each key leads to a field of its own, and
// names on the dropped lists are not keys.
TEST(Names, KeysAndSlots) {
  const auto k = keys();
  // The exact count makes adding or removing a key a deliberate step that includes this test. It
  // also protects the index below.
  ASSERT_EQ(k.size(), 78u);
  EXPECT_EQ(k.front(), "nav_hover");
  // The first, ninth and last keys are pinned as samples of the order, not only of the set of
  // names.
  EXPECT_EQ(k[8], "app_bar");
  EXPECT_EQ(k.back(), "card_fill");
  Tokens t;
  // Holds the addresses handed out so far, to notice two names that lead to the same field.
  std::set<const Color*> seen;
  for (auto name : k) {
    const Color* c = slot(t, name);
    // Fatal, so that a key without a field ends the test here and a null address never enters the
    // set.
    ASSERT_NE(c, nullptr) << name;
    // insert() reports false if the address is already present, as happens when a table line was
    // copied and its field left unchanged.
    EXPECT_TRUE(seen.insert(c).second) << name;
  }
  EXPECT_EQ(slot(t, "accent"), &t.accent);
  // Lookup is exact: other case, a trailing blank and the empty string all miss. `icons.sky`
  // misses as well, although a file may contain it, because it is dropped and has no field.
  for (std::string_view bad : {"Accent", "accent ", "", "fixed", "sketch", "icons.sky", "timeline_item_errors"})
    EXPECT_EQ(slot(t, bad), nullptr) << bad;
  EXPECT_EQ(radius_slot(t, "control_radius"), &t.control_radius);
  // The refusal table has the same name as "not a theme radius"; here the lookup itself gives
  // null.
  EXPECT_EQ(radius_slot(t, "sketch_mode_radius"), nullptr);
  EXPECT_EQ(always_dropped().size(), 22u);
  EXPECT_EQ(upstream_only().size(), 110u);
  // The lists must not overlap with the keys, since a name in both would be dropped from a file
  // although the app has a field for it.
  for (auto name : upstream_only()) EXPECT_FALSE(is_key(name)) << name;
  for (auto name : always_dropped()) EXPECT_FALSE(is_key(name)) << name;
}

// Calls the layer helpers without a document around them, so the messages come without the "theme
// t: " prefix that error_of() shows.
TEST(Layer, ColorsOfAndTabsStrict) {
  // A count of 1 takes both a list with one colour and a bare string; the next line shows the
  // second form, with a blank that is trimmed.
  EXPECT_EQ(colors_of(Node::array({Node::string("#000000")}), 1), (std::vector<Color>{kBlack}));
  EXPECT_EQ(colors_of(Node::string(" #ffffff"), 1), (std::vector<Color>{kWhite}));
  // Like error_of(), but for colors_of(): the text of the error, or an empty string when the value
  // is accepted.
  auto message = [](const Node& v, size_t count) {
    try {
      colors_of(v, count);
    } catch (const ThemeError& e) {
      return e.display();
    }
    return std::string();
  };
  // A bare string stands for a list only when one colour is wanted; for 3 it is refused whatever
  // colour it names.
  EXPECT_EQ(message(Node::string("#000000"), 3), "must be a list of 3 colours");
  // The wrong entry is quoted as JSON, so the number appears as `1` without quotation marks,
  // unlike the quoted strings in the refusal table.
  EXPECT_EQ(message(Node::array({Node::string("#000000"), Node::integer(1), Node::string("#000000")}), 3),
            "`1` is not a colour such as \"#282828\"");
  EXPECT_EQ(message(Node::boolean(true), 1), "must be a colour such as \"#282828\"");

  // Strict: no tab list, so only an empty table passes.
  auto tabs_message = [](const std::string& json) {
    // Kept in a local because parse_tabs() is given its address.
    const Node v = vask_base::parse_json(json);
    try {
      parse_tabs(&v, false);
    } catch (const ThemeError& e) {
      return e.display();
    }
    return std::string();
  };
  EXPECT_EQ(tabs_message("{}"), "");
  // The group itself counts as an entry even with nothing in it. Reading a file is lenient
  // instead: there a group with a valid colour is dropped without an error.
  EXPECT_EQ(tabs_message(R"({"layout": {}})"), "`tabs` has too many entries");
}

}  // namespace
}  // namespace vask_theme::files
