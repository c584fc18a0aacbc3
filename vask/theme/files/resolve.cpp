/*
 * Builds a theme's final Tokens in layers, each written over the one before: the dark or light
 * base, the theme's own tables, overlays whose conditions hold, the tab's colours, option
 * settings, and the accent last. usable_options decides which options count, effective_values
 * gives each of them one value, and overlay conditions are tested against that pair. Options,
 * overlays and tabs are written out as JSON forms and parsed again, so a ThemeFile filled in by
 * code meets the reader's checks too. A ThemeError on the way is caught and the part concerned
 * left out.
 */
#include "vask/theme/files/resolve.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/accent_choice.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::files {

namespace {

// Bounds the walk in enabled, so options that name each other as parent end in false instead of
// looping.
constexpr int kMaxAncestors = 16;

const OptionDef* find(const std::vector<OptionDef>& options, std::string_view id) { return files::find_option(options, id); }

bool has_effect(const std::vector<OptionDef>& options) {
  return std::any_of(options.begin(), options.end(), [](const OptionDef& o) { return o.effect.has_value(); });
}

bool is_true(const Values& values, const std::string& id) {
  const auto v = values.find(id);
  return v != values.end() && std::holds_alternative<bool>(v->second) && std::get<bool>(v->second);
}

// Climbs from the option to one without a parent, and every parent passed must hold true; a
// missing or non-bool value counts as false. With c under b and b under a, c needs both a and b
// true. An id not among the usable options, at the start or higher up, gives false.
bool enabled(const std::vector<OptionDef>& usable, const Values& values, std::string_view id) {
  const OptionDef* at = find(usable, id);
  for (int parents = 0; at; ++parents) {
    if (!at->parent) return true;
    if (parents >= kMaxAncestors || !is_true(values, *at->parent)) return false;
    at = find(usable, *at->parent);
  }
  return false;
}

bool holds(const Condition& c, const std::vector<OptionDef>& usable, const Values& values) {
  const std::string& opt = std::visit([](const auto& x) -> const std::string& { return x.opt; }, c);
  // A condition on a switched-off option fails even where its value would match, so overlays for
  // child options go away with the parent.
  if (!enabled(usable, values, opt)) return false;
  const auto v = values.find(opt);
  if (v == values.end()) return false;
  if (const auto* eq = std::get_if<Eq>(&c)) return v->second == eq->eq;  // a NaN never equals
  const auto& range = std::get<Range>(c);
  const float* n = std::get_if<float>(&v->second);
  // Both bounds are inclusive and a missing one is open: gte 0.5 without lte holds for 0.5 and
  // 0.9, not for 0.4.
  return n && std::isfinite(*n) && (!range.gte || *n >= *range.gte) && (!range.lte || *n <= *range.lte);
}

OptionValue default_of(const OptionDef& o, bool dark) {
  return std::visit(
      [&](const auto& k) -> OptionValue {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, BoolOption>) return k.default_value;
        else if constexpr (std::is_same_v<K, ChoiceOption>) return k.default_value;
        else if constexpr (std::is_same_v<K, RangeOption>) return k.default_value;
        else return accent_option::default_value(k.spec, dark);
      },
      o.kind);
}

OptionValue stored_or_default(const OptionDef& o, const OptionValue& stored, bool dark) {
  const OptionValue fallback = default_of(o, dark);
  if (std::holds_alternative<BoolOption>(o.kind)) return std::holds_alternative<bool>(stored) ? stored : fallback;
  if (const auto* choice = std::get_if<ChoiceOption>(&o.kind)) {
    const auto* id = std::get_if<std::string>(&stored);
    const bool offered = id && std::any_of(choice->values.begin(), choice->values.end(),
                                           [&](const ChoiceValue& v) { return v.id == *id; });
    return offered ? stored : fallback;
  }
  if (const auto* range = std::get_if<RangeOption>(&o.kind)) {
    const float* n = std::get_if<float>(&stored);
    if (!n || !std::isfinite(*n)) return fallback;
    // A number outside the range moves to the nearer bound instead of being dropped: for 0 to 20,
    // a stored 35 gives 20. NaN has to be sent to the default before this, since clamp cannot
    // order it.
    return std::clamp(*n, range->min, range->max);
  }
  const auto& spec = std::get<AccentOption>(o.kind).spec;
  if (std::holds_alternative<float>(stored) || std::holds_alternative<AccentValue>(stored))
    return accent_option::normalize(spec, stored, dark);
  return fallback;
}

void lay_over(std::map<std::string, Node>& into, const std::map<std::string, Node>& from) {
  for (const auto& [k, v] : from) into[k] = v;
}

}  // namespace

std::vector<OptionDef> usable_options(const ThemeFile& theme) {
  // Returns without the implicit accent as well, so a level 4 theme or one with 17 options gets no
  // accent step in resolve_for_tab.
  if (theme.requires_level > 3 || theme.options.size() > 16) return {};
  std::vector<OptionDef> usable;
  bool read = true;
  try {
    Node forms = Node::array();
    for (const auto& o : theme.options) forms.push(json_form(o));
    usable = parse_options(&forms);
  } catch (const ThemeError&) {
    // One faulty option discards the whole list, but the implicit accent can still be added below.
    usable.clear();
    read = false;
  }
  if (read && theme.requires_level <= 1 && has_effect(usable)) return {};
  // Asks the declared options, not the usable ones: when a declared accent was lost to a failed
  // read, no implicit one takes its place.
  if (!theme.accent_opt_out && !find(theme.options, "accent")) usable.push_back(accent_option::implicit_def());
  return usable;
}

std::vector<OptionDef> ordered_options(const ThemeFile& theme) {
  std::vector<OptionDef> out;
  if (theme.requires_level >= 4) return out;
  const std::vector<OptionDef> first(theme.options.begin(),
                                     theme.options.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(theme.options.size(), 16)));
  std::vector<bool> listed(first.size(), false);
  auto list = [&](size_t k) {
    listed[k] = true;
    out.push_back(first[k]);
  };

  auto accent = std::find_if(first.begin(), first.end(),
                             [](const OptionDef& o) { return o.id == "accent" && std::holds_alternative<AccentOption>(o.kind); });
  if (accent != first.end()) list(static_cast<size_t>(accent - first.begin()));
  else if (!find(first, "accent") && !theme.accent_opt_out) out.push_back(accent_option::implicit_def());

  // Each head is followed by the first option naming it as parent, then by that one's first child,
  // and so on. With an accent option, file order a, blur, accent, b and b under blur, the result
  // is accent, blur, b, a. A second child of the same parent waits for the last loop.
  for (std::string_view head : {"opacity", "blur", "tab_colours"}) {
    std::string_view want = head;
    bool by_parent = false;
    for (int n = 0; n < 16; ++n) {
      auto it = std::find_if(first.begin(), first.end(), [&](const OptionDef& o) {
        return by_parent ? o.parent && *o.parent == want : o.id == want;
      });
      if (it == first.end()) break;
      const size_t k = static_cast<size_t>(it - first.begin());
      if (listed[k]) break;
      list(k);
      want = first[k].id;
      by_parent = true;
    }
  }
  for (size_t k = 0; k < first.size(); ++k)
    if (!listed[k]) list(k);
  return out;
}

Values effective_values(const ThemeFile& theme, const Values& stored) {
  const bool dark = !theme.light;
  Values out;
  for (const auto& o : usable_options(theme)) {
    if (out.count(o.id)) continue;
    const auto s = stored.find(o.id);
    out[o.id] = s == stored.end() ? default_of(o, dark) : stored_or_default(o, s->second, dark);
  }
  return out;
}

std::optional<accent_option::AccentSpec> accent_spec(const ThemeFile& theme) {
  for (const auto& o : usable_options(theme))
    if (const auto* a = std::get_if<AccentOption>(&o.kind)) return a->spec;
  return std::nullopt;
}

Tokens resolve_base(const ThemeFile& theme) {
  Tokens t = theme.light ? Tokens::light() : Tokens::dark();
  const auto& colors = theme.layer.colors;
  for (const auto& [key, value] : colors) {
    Color* slot_ = slot(t, key);
    if (!slot_) continue;
    try {
      *slot_ = colors_of(value, 1)[0];
    } catch (const ThemeError&) {
      // not one colour: skipped
    }
  }
  // Runs after the loop to pick up the theme's own form_primary. The test is for the key, so a
  // form_primary_fill that cannot be read keeps the base value.
  if (!colors.count("form_primary_fill")) t.form_primary_fill = t.form_primary;
  if (const auto it = colors.find("control_accent"); it != colors.end()) {
    try {
      t.control_accent = colors_of(it->second, 1)[0];
    } catch (const ThemeError&) {
      // not one colour: skipped
    }
  }
  for (const auto& [key, r] : theme.layer.radii)
    if (uint8_t* radius = radius_slot(t, key); radius && r <= 32) *radius = r;
  try {
    t.borders = parse_borders(theme.layer.borders);
  } catch (const ThemeError&) {
    t.borders = Borders{};
  }
  // Derived from the tokens as they now stand, so it must follow the colour writes. A theme that
  // sets no colours keeps the base card_fill.
  if (!colors.empty() && !colors.count("card_fill")) t.card_fill = t.derived_card_fill();
  return t;
}

Tokens resolve_for_tab(const ThemeFile& theme, const Values& stored, std::optional<std::string_view> tab) {
  const bool dark = !theme.light;
  const std::vector<OptionDef> usable = usable_options(theme);
  Tokens t;
  // With neither options nor overlays, or with more than 32 overlays, tab colours and option
  // settings are skipped along with the overlays; the accent step at the end still runs if
  // usable_options kept one.
  const bool full = theme.requires_level <= 3 && (!theme.options.empty() || !theme.overlays.empty()) && theme.overlays.size() <= 32;
  if (!full) {
    t = resolve_base(theme);
  } else {
    std::vector<Overlay> overlays;
    try {
      Node forms = Node::array();
      for (const auto& o : theme.overlays) forms.push(json_form(o));
      overlays = parse_overlays(&forms, usable);
    } catch (const ThemeError&) {
      overlays.clear();
    }
    const Values values = effective_values(theme, stored);

    ThemeFile layered = theme;
    for (const auto& o : overlays) {
      if (!holds(o.when, usable, values)) continue;
      lay_over(layered.layer.colors, o.layer.colors);
      for (const auto& [k, r] : o.layer.radii) layered.layer.radii[k] = r;
      lay_over(layered.layer.borders, o.layer.borders);
      lay_over(layered.layer.icon_palette, o.layer.icon_palette);
    }
    // Overlays are merged into the tables before resolving, later ones winning key by key, so
    // derived tokens follow them: an overlay that sets form_primary also moves an unset
    // form_primary_fill.
    t = resolve_base(layered);

    bool tab_panel = false;
    if (tab && options::tab_settings(theme, values).enabled) {
      try {
        Node forms = Node::table();
        for (const auto& [name, surfaces] : theme.tabs) {
          Node s = Node::table();
          for (const auto& [k, v] : surfaces) s.entries().emplace_back(k, v);
          forms.entries().emplace_back(name, std::move(s));
        }
        const TabColors tabs = parse_tabs(&forms, false);
        if (const auto entry = tabs.find(std::string(*tab)); entry != tabs.end()) {
          for (const auto& [key, value] : entry->second) {
            Color* slot_ = slot(t, key);
            if (!slot_) continue;
            try {
              *slot_ = colors_of(value, 1)[0];
            } catch (const ThemeError&) {
            }
          }
          tab_panel = entry->second.count("panel") > 0;
        }
      } catch (const ThemeError&) {
        // the tab table does not read strictly: no tab colours
      }
    }

    // Comes after the tab's colours so that the brightness acts on them too.
    for (const auto& o : usable) {
      if (!o.effect || !enabled(usable, values, o.id)) continue;
      const auto v = values.find(o.id);
      if (v != values.end())
        if (const float* n = std::get_if<float>(&v->second)) t.apply_surface_brightness(*n);
    }
    options::apply(t, theme, values);
    // Waits for options::apply, so the tab's panel is fitted to the inks as the options leave
    // them.
    if (tab_panel) {
      const Color inks[] = {t.text, t.text_dim, t.form_ink, t.dialog_label};
      t.panel = readable_fill(t.panel, inks, 1.0f);
    }
  }

  // Stands outside the branch above, so a plain theme gets its implicit accent too, chosen against
  // the otherwise finished tokens.
  for (const auto& o : usable) {
    const auto* a = std::get_if<AccentOption>(&o.kind);
    if (o.id != "accent" || !a) continue;
    const Values values = effective_values(theme, stored);
    if (const auto v = values.find("accent"); v != values.end())
      t = accent_option::choose(a->spec, v->second, t, dark).tokens;
    break;
  }
  return t;
}

}  // namespace vask_theme::files
