/*
 * Reads, writes and checks the settings of the accent option, and turns them into the recipe for
 * the token derivation. The Record tables name the JSON members, while the Codec types choose
 * between the forms of a variant by looking at the node. Reading settles only the form: read_spec
 * does not call validate, which checks ranges, known names and how the settings fit together, and
 * throws at the first failure. to_recipe and reach_mask do not validate either; they fill in
 * defaults for what is absent.
 */
#include "vask/theme/accent_option.hpp"

#include <algorithm>
#include <cmath>

#include "vask/base/record.hpp"
#include "vask/theme/files/layer.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::accent_option {

// Each thread starts with its own empty value, so setting it on one thread does not reach another.
// While it is empty, the "product" swatch yields no colour and the theme's accent stays.
thread_local std::optional<ProductAccent> PRODUCT_ACCENT;

}  // namespace vask_theme::accent_option

namespace vask_base {

using namespace vask_theme::accent_option;

// Both members are required, so a custom default cannot give a hue without a vividness.
template <>
struct Record<HueVividness> {
  static constexpr std::string_view name = "HueVividness";
  static void fields(Fields<HueVividness>& f) {
    f.req("hue", &HueVividness::hue);
    f.req("vividness", &HueVividness::vividness);
    f.accept_array();
  }
};

// An AccentCustom with no member set acts like the setting true: custom_limits then keeps its
// default for each limit. The JSON name "default" differs from the field because it is a C++
// keyword.
template <>
struct Record<AccentCustom> {
  static constexpr std::string_view name = "AccentCustom";
  static void fields(Fields<AccentCustom>& f) {
    f.opt_skip_empty("hue", &AccentCustom::hue);
    f.opt_skip_empty("vividness", &AccentCustom::vividness);
    f.opt_skip_empty("lightness", &AccentCustom::lightness);
    f.opt_skip_empty("default", &AccentCustom::default_value);
    f.accept_array();
  }
};

// on_accent is read as free text here; validate limits it to the three known words.
template <>
struct Record<AccentRecipeSpec> {
  static constexpr std::string_view name = "AccentRecipeSpec";
  static void fields(Fields<AccentRecipeSpec>& f) {
    f.opt_skip_empty("soft", &AccentRecipeSpec::soft);
    f.opt_skip_empty("edge_lift", &AccentRecipeSpec::edge_lift);
    f.opt_skip_empty("on_accent", &AccentRecipeSpec::on_accent);
    f.accept_array();
  }
};

// The two floors go separate ways: text becomes the recipe's floor in to_recipe, and mark is the
// contrast a solved accent must reach on the panel.
template <>
struct Record<AccentFloors> {
  static constexpr std::string_view name = "AccentFloors";
  static void fields(Fields<AccentFloors>& f) {
    f.opt_skip_empty("text", &AccentFloors::text);
    f.opt_skip_empty("mark", &AccentFloors::mark);
    f.accept_array();
  }
};

// Untagged forms: the first form that reads wins; none gives the one fixed message.
template <class V, class F>
void read_untagged(const Node& n, V& v, const Reader& r, std::string_view name, F&& forms) {
  // A form may refuse by returning false or by throwing; both end in the fixed message, so the
  // inner error text is lost. The forms fill a local value and assign v only on success, which
  // leaves v untouched by a failed attempt.
  try {
    if (forms(n, v, r)) return;
  } catch (const Error&) {
  }
  r.fail(n.pos, "data did not match any variant of untagged enum " + std::string(name));
}

// The order of the tests decides the form: text first, then hue with vividness, then colour. An
// object with readable hue, vividness and colour therefore becomes a HueSwatch and its colour is
// dropped.
template <>
struct Codec<AccentSwatch> {
  static void read(const Node& n, AccentSwatch& v, const Reader& r) {
    // Any text is taken, even one that names no colour; check_swatch sorts that out later.
    if (n.is_string()) {
      v = NamedSwatch{n.as_string()};
      return;
    }
    read_untagged(n, v, r, "AccentSwatch", [](const Node& n, AccentSwatch& v, const Reader& r) {
      if (!n.is_table()) return false;
      const Node* hue = n.find("hue");
      const Node* vividness = n.find("vividness");
      if (hue && vividness) {
        // Caught here and not in read_untagged, so that an object whose hue or vividness cannot be
        // read still gets its chance as a full swatch.
        try {
          HueSwatch h;
          Codec<float>::read(*hue, h.hue, r);
          Codec<float>::read(*vividness, h.vividness, r);
          v = h;
          return true;
        } catch (const Error&) {
        }
      }
      const Node* colour = n.find("colour");
      if (!colour || !colour->is_string()) return false;
      FullSwatch full{colour->as_string(), {}, {}};
      // An absent table leaves the map empty, but a member that is present and not a table rejects
      // the whole swatch.
      for (auto [key, dst] : {std::pair{"colors", &full.colors}, std::pair{"icon_palette", &full.icon_palette}}) {
        if (const Node* t = n.find(key)) {
          if (!t->is_table()) return false;
          *dst = vask_theme::files::table_map(*t);
        }
      }
      v = std::move(full);
      return true;
    });
  }
  static Node write(const AccentSwatch& v) {
    if (const auto* named = std::get_if<NamedSwatch>(&v)) return Node::string(named->name);
    if (const auto* hue = std::get_if<HueSwatch>(&v))
      return Node::table({{"hue", Node::f32(hue->hue)}, {"vividness", Node::f32(hue->vividness)}});
    const auto& full = std::get<FullSwatch>(v);
    Node out = Node::table({{"colour", Node::string(full.colour)}});
    for (auto [key, src] : {std::pair{"colors", &full.colors}, std::pair{"icon_palette", &full.icon_palette}}) {
      // Empty maps are left out; reading gives an empty map for an absent member, so the round
      // trip still compares equal.
      if (src->empty()) continue;
      Node t = Node::table();
      for (const auto& [k, x] : *src) t.entries().emplace_back(k, x);
      out.entries().emplace_back(key, std::move(t));
    }
    return out;
  }
  static std::string expected() { return "untagged enum AccentSwatch"; }
};

// A boolean is tested first; anything else must read as an AccentCustom, whose errors
// read_untagged replaces with its own message.
template <>
struct Codec<CustomSetting> {
  static void read(const Node& n, CustomSetting& v, const Reader& r) {
    read_untagged(n, v, r, "CustomSetting", [](const Node& n, CustomSetting& v, const Reader& r) {
      if (n.is_bool()) {
        v = n.as_bool();
        return true;
      }
      AccentCustom c;
      Codec<AccentCustom>::read(n, c, r);
      v = c;
      return true;
    });
  }
  static Node write(const CustomSetting& v) {
    if (const bool* b = std::get_if<bool>(&v)) return Node::boolean(*b);
    return Codec<AccentCustom>::write(std::get<AccentCustom>(v));
  }
  static std::string expected() { return "untagged enum CustomSetting"; }
};

// Text is kept as it stands, so "custom" and a misspelling both read; validate tells them apart. A
// node that is not text must satisfy the uint32_t codec.
template <>
struct Codec<AccentDefault> {
  static void read(const Node& n, AccentDefault& v, const Reader& r) {
    read_untagged(n, v, r, "AccentDefault", [](const Node& n, AccentDefault& v, const Reader& r) {
      if (n.is_string()) {
        v = n.as_string();
        return true;
      }
      uint32_t pos = 0;
      Codec<uint32_t>::read(n, pos, r);
      v = pos;
      return true;
    });
  }
  static Node write(const AccentDefault& v) {
    if (const uint32_t* pos = std::get_if<uint32_t>(&v)) return Node::uinteger(*pos);
    return Node::string(std::get<std::string>(v));
  }
  static std::string expected() { return "untagged enum AccentDefault"; }
};

// The fields stand in the member order the header promises for json_form, so a new one has to be
// placed with that in mind.
template <>
struct Record<AccentSpec> {
  static constexpr std::string_view name = "AccentSpec";
  static void fields(Fields<AccentSpec>& f) {
    f.opt_skip_empty("swatches", &AccentSpec::swatches);
    f.opt_skip_empty("custom", &AccentSpec::custom);
    f.opt_skip_empty("default", &AccentSpec::default_value);
    f.opt_skip_empty("reach", &AccentSpec::reach);
    f.opt_skip_empty("recipe", &AccentSpec::recipe);
    f.opt_skip_empty("pin", &AccentSpec::pin);
    f.opt_skip_empty("floors", &AccentSpec::floors);
    f.accept_array();
  }
};

}  // namespace vask_base

namespace vask_theme::accent_option {

using vask_base::Node;
using files::fail;
using files::ThemeError;

AccentSpec read_spec(const Node& object) { return vask_base::from_node<AccentSpec>(object); }

Node json_form(const AccentSpec& spec) { return vask_base::to_node(spec); }

// Stands in only when "swatches" is absent; an explicitly empty list stays empty. The 0/0 entry
// has no chroma, so it solves to a grey.
std::vector<AccentSwatch> default_swatches() {
  return {NamedSwatch{"product"}, HueSwatch{0, 0},    HueSwatch{250, 55},
          HueSwatch{190, 55},     HueSwatch{145, 55}, HueSwatch{300, 55}};
}

namespace {

// One bit for each family, together 63, the value reach_mask gives when "reach" is absent. A new
// family must be added to that number too.
constexpr std::pair<std::string_view, uint8_t> kFamilies[] = {
    {"controls", kControls}, {"selection", kSelection}, {"viewport", kViewport},
    {"logo", kLogo},         {"icons", kIcons},         {"file", kFile}};

// The only token names "pin" may hold.
constexpr std::string_view kAccentFamily[] = {"accent",      "accent_soft",  "on_accent",         "selected_bg",
                                              "selected_ink", "form_primary", "form_primary_fill", "chip"};

// Both ends count as inside; NaN and infinities fail.
bool in(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }

bool opaque_colour(const std::string& text) {
  const auto c = files::parse_color(text);
  return c && c->a == 255;
}

// The messages have no subject because validate puts the swatch in front, as in "`swatches[2]`
// needs a hue in 0..360 and a vividness in 0..100".
void check_swatch(const AccentSwatch& s) {
  if (const auto* named = std::get_if<NamedSwatch>(&s)) {
    if (named->name != "own" && named->name != "product" && !opaque_colour(named->name))
      fail("must be \"own\", \"product\" or an opaque #rrggbb");
  } else if (const auto* hue = std::get_if<HueSwatch>(&s)) {
    if (!in(hue->hue, 0, 360) || !in(hue->vividness, 0, 100)) fail("needs a hue in 0..360 and a vividness in 0..100");
  } else {
    const auto& full = std::get<FullSwatch>(s);
    if (!opaque_colour(full.colour)) fail("`colour` must be an opaque #rrggbb");
    if (full.colors.size() > 64 || full.icon_palette.size() > 32) fail("has too many overlay entries");
    for (const auto& [key, _] : full.colors)
      if (!files::is_key(key)) fail("`colors` names an unknown key " + key);
    for (const auto& [key, value] : full.colors) {
      try {
        // Called only for its exception. choose makes the same call and silently skips a value
        // that throws, so this is where a theme's mistake gets reported.
        files::colors_of(value, 1);
      } catch (const ThemeError& e) {
        fail("`colors." + key + "`: " + e.display());
      }
    }
    try {
      files::parse_icon_palette(full.icon_palette);
    } catch (const ThemeError& e) {
      fail("`icon_palette`: " + e.display());
    }
  }
}

// Equal ends pass, since only a > b is refused. An absent pair is fine and keeps the default
// limits.
void check_pair(const std::optional<std::array<float, 2>>& pair, const char* name, float lo, float hi) {
  if (!pair) return;
  const auto [a, b] = *pair;
  if (!std::isfinite(a) || !std::isfinite(b) || a > b || b > hi || a < lo)
    fail(std::string("`custom.") + name + "` must be two ascending numbers in " + files::detail::number_text(lo) +
         ".." + files::detail::number_text(hi));
}

}  // namespace

void AccentSpec::validate() const {
  // The built-in list is used here just as when a choice is resolved, so "default" is checked
  // against the positions that will really be offered.
  const std::vector<AccentSwatch> offered = swatches ? *swatches : default_swatches();
  if (offered.size() > 8) fail("`swatches` has at most 8 entries");
  for (size_t k = 0; k < offered.size(); ++k) {
    try {
      check_swatch(offered[k]);
    } catch (const ThemeError& e) {
      // Counted from 1 in the message, while "default" counts from 0: the swatch at position 0 is
      // reported as swatches[1].
      fail("`swatches[" + std::to_string(k + 1) + "]` " + e.display());
    }
  }

  // Only an explicit false turns custom accents off; an absent setting allows them, as in
  // custom_limits.
  const bool custom_off = custom && std::holds_alternative<bool>(*custom) && !std::get<bool>(*custom);
  if (default_value) {
    if (const uint32_t* pos = std::get_if<uint32_t>(&*default_value)) {
      if (*pos >= offered.size()) fail("`default` must name a swatch position");
    } else if (std::get<std::string>(*default_value) != "custom") {
      fail("`default` must be a swatch position or \"custom\"");
    } else if (custom_off) {
      fail("`default` is \"custom\" but the theme offers no Custom");
    }
  }

  if (custom) {
    if (const auto* c = std::get_if<AccentCustom>(&*custom)) {
      check_pair(c->vividness, "vividness", 0, 100);
      check_pair(c->lightness, "lightness", 0.2f, 0.95f);
      // No check for ascending order, because a hue range may wrap: 350..20 is a valid span of 30
      // degrees.
      if (c->hue && (!in((*c->hue)[0], 0, 360) || !in((*c->hue)[1], 0, 360)))
        fail("`custom.hue` must be two hues in 0..360");
      // check_pair lets equal ends through, but the lightness band must have some width to search.
      if (c->lightness && !((*c->lightness)[0] < (*c->lightness)[1])) fail("`custom.lightness` needs low below high");
      if (c->default_value && (!in(c->default_value->hue, 0, 360) || !in(c->default_value->vividness, 0, 100)))
        fail("`custom.default` needs a hue in 0..360 and a vividness in 0..100");
    }
  }

  if (reach) {
    for (const auto& name : *reach) {
      const bool known = std::any_of(std::begin(kFamilies), std::end(kFamilies), [&](const auto& f) { return f.first == name; });
      if (!known) fail("`reach` names an unknown family " + name);
    }
  }

  if (recipe) {
    if (recipe->soft && !in(*recipe->soft, 0.05f, 0.5f)) fail("`recipe.soft` must be in 0.05..0.5");
    if (recipe->edge_lift && !in(*recipe->edge_lift, 0, 0.2f)) fail("`recipe.edge_lift` must be in 0..0.2");
    if (recipe->on_accent && *recipe->on_accent != "auto" && *recipe->on_accent != "dark" && *recipe->on_accent != "light")
      fail("`recipe.on_accent` must be auto, dark or light");
  }

  const bool pin_ok = pin.size() <= 16 && std::all_of(pin.begin(), pin.end(), [](const std::string& p) {
                        return std::find(std::begin(kAccentFamily), std::end(kAccentFamily), p) != std::end(kAccentFamily);
                      });
  if (!pin_ok) fail("`pin` names at most 16 tokens of the accent family");

  if (floors) {
    // Written as a negated range test. An absent floor is not bad, and 1..21 is the span a
    // contrast ratio can take.
    auto bad = [](const std::optional<double>& f) { return f && !(std::isfinite(*f) && *f >= 1 && *f <= 21); };
    if (bad(floors->text) || bad(floors->mark)) fail("`floors` must be contrast ratios in 1..21");
  }
}

// Bits are joined with OR, so repeats do no harm and unknown names add nothing: "controls" and
// "icons" give 1 + 16 = 17. An empty list gives 0, unlike an absent one.
uint8_t AccentSpec::reach_mask() const {
  if (!reach) return 63;
  uint8_t mask = 0;
  for (const auto& name : *reach)
    for (const auto& [family, bit] : kFamilies)
      if (family == name) mask |= bit;
  return mask;
}

// Members that are not set keep the defaults of AccentRecipe; "auto" also leaves on_accent at its
// default.
AccentRecipe AccentSpec::to_recipe() const {
  AccentRecipe r;
  if (recipe) {
    r.soft = recipe->soft;
    if (recipe->edge_lift) r.edge_lift = *recipe->edge_lift;
    if (recipe->on_accent == "light") r.on_accent = OnAccent::Light;
    else if (recipe->on_accent == "dark") r.on_accent = OnAccent::Dark;
  }
  // The theme can raise the text floor but not lower it: 3 becomes 4.5 and 7 stays 7. fmax also
  // ignores a NaN.
  r.floor = floors && floors->text ? std::fmax(*floors->text, 4.5) : 4.5;
  r.reach = reach_mask();
  return r;
}

}  // namespace vask_theme::accent_option
