/*
 * Flattens the toolkit's accessibility tree into a list of controls and finds controls in it by
 * name. A plugin on the context stores the latest tree under a lock, and the list is built from
 * that copy on request. The list keeps the tree's depth-first order, which the lookups rely on to
 * count matches and to find the field that follows a label. Names are compared after `plain` has
 * normalised them.
 */
#include "vask/workflow/tree.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_workflow::tree {

namespace {

using vask_toolkit::Id;
using vask_toolkit::Node;
using vask_toolkit::TreeUpdate;

// The byte length of a private-use character (U+E000..U+F8FF) at s[i], 0 when none.
// In UTF-8 these are EE 80 80 .. EF A3 BF.
size_t private_use_len(std::string_view s, size_t i) {
  // A truncated character at the end of the text counts as none, which keeps the two reads below
  // inside it.
  if (i + 3 > s.size()) return 0;
  const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]),
             c = static_cast<unsigned char>(s[i + 2]);
  if ((b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return 0;
  // Lead byte EE covers U+E000 to U+EFFF; EF with a second byte up to A3 covers the rest, to
  // U+F8FF.
  if (a == 0xEE) return 3;
  if (a == 0xEF && b <= 0xA3) return 3;
  return 0;
}

// Menus rank above dialogs and dialogs above the window. The walk takes the larger of this and the
// parent's layer, so a button in a dialog has layer 1.
uint8_t own_layer(Role r) {
  if (r == Role::Menu) return 2;
  if (r == Role::Dialog) return 1;
  return 0;
}

// Disabled controls fail this too, so `find` never returns one.
bool showing(const Control& c) {
  return c.rect && c.rect->width() > 0.5f && c.rect->height() > 0.5f && !c.disabled;
}

}  // namespace

// Drops private-use characters, turns each run of white space into one blank and trims both ends.
// A blank is only noted when met and written before the next kept character, so "  Save   as "
// becomes "Save as".
std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = private_use_len(text, i)) {
      i += n;
      continue;
    }
    if (size_t n = vask_ui::ws_len_at(text, i)) {
      // False while nothing has been written, which is what drops leading white space.
      pending_blank = !out.empty();
      i += n;
      continue;
    }
    if (pending_blank) out += ' ', pending_blank = false;
    out += text[i++];
  }
  return out;
}

bool is_text_role(Role r) {
  return r == Role::TextRun || r == Role::Label || r == Role::Paragraph || r == Role::Heading;
}

bool is_field_role(Role r) {
  return r == Role::TextInput || r == Role::MultilineTextInput || r == Role::SearchInput ||
         r == Role::Canvas || r == Role::Slider || r == Role::SpinButton;
}

// The map points into `tree.nodes`, so the tree must stay unchanged during the walk. Parents come
// before their children, and siblings keep their order.
std::vector<Control> controls(const TreeUpdate& tree) {
  std::unordered_map<Id, const Node*> by_id;
  by_id.reserve(tree.nodes.size());
  for (const auto& [id, node] : tree.nodes) by_id.emplace(id, &node);
  std::vector<Control> out;
  out.reserve(tree.nodes.size());
  // An explicit stack: a deep tree must not run the thread's stack out.
  struct Visit {
    Id id;
    uint8_t parent_layer;
  };
  std::vector<Visit> stack;
  // The window's root only: other roots (the native menu bar's stand-in) are not on screen.
  stack.push_back({tree.roots.empty() ? tree.focus : tree.roots.front(), 0});
  // A node reached twice (a broken tree) is listed once.
  std::unordered_map<Id, bool> seen;
  seen.reserve(tree.nodes.size());
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    auto found = by_id.find(v.id);
    // A child id with no node in this tree is skipped as well.
    if (found == by_id.end() || !seen.emplace(v.id, true).second) continue;
    const Node& n = *found->second;
    Control c;
    c.layer = std::max(v.parent_layer, own_layer(n.role));
    c.name = plain(n.label);
    // The text is still stored as the value below, so such a control has the same name and value.
    if (c.name.empty() && (n.role == Role::ComboBox || n.role == Role::Label) && n.value) c.name = plain(*n.value);
    if (n.value) {
      std::string p = plain(*n.value);
      if (!p.empty()) c.value = std::move(p);
    }
    c.number = n.number;
    c.rect = n.bounds;
    c.disabled = n.disabled;
    c.clickable = (n.actions & vask_toolkit::kActionClick) != 0;
    // A mixed state counts as on.
    if (n.toggled) c.toggled = *n.toggled != vask_toolkit::Toggled::False;
    c.role = n.role;
    c.id = v.id.value();
    // Read before the move, since the children below inherit it.
    const uint8_t layer = c.layer;
    out.push_back(std::move(c));
    // Pushed in reverse so that the first child is popped first.
    for (auto child = n.children.rbegin(); child != n.children.rend(); ++child) stack.push_back({*child, layer});
  }
  return out;
}

// An exact name beats a prefix, and prefixes are tried only when no exact match is showing. Of the
// matches only the topmost layer stays: with a dialog open, its "Save" wins over the window's.
// Clickable controls that aren't text are then preferred, then anything clickable. `index` counts
// from 1 among those left, and one beyond them finds nothing.
std::optional<Control> find(const std::vector<Control>& list, std::string_view name, size_t index) {
  const std::string key = plain(name);
  std::vector<const Control*> candidates;
  for (const auto& c : list)
    if (showing(c) && c.name == key) candidates.push_back(&c);
  if (candidates.empty())
    for (const auto& c : list)
      if (showing(c) && c.name.starts_with(key)) candidates.push_back(&c);
  if (candidates.empty()) return std::nullopt;
  uint8_t top = 0;
  for (auto* c : candidates) top = std::max(top, c->layer);
  std::erase_if(candidates, [&](const Control* c) { return c->layer != top; });
  // Filters only when at least one candidate passes, so a preference can never empty the list.
  auto keep_if = [&](auto pred) {
    if (std::any_of(candidates.begin(), candidates.end(), pred))
      std::erase_if(candidates, [&](const Control* c) { return !pred(c); });
  };
  const auto clickable_control = [](const Control* c) { return c->clickable && !is_text_role(c->role); };
  if (std::any_of(candidates.begin(), candidates.end(), clickable_control)) keep_if(clickable_control);
  else keep_if([](const Control* c) { return c->clickable; });
  const size_t i = index == 0 ? 1 : index;
  if (i > candidates.size()) return std::nullopt;
  return *candidates[i - 1];
}

namespace {

// The anchor is the first control of that name in the topmost layer where the name occurs. It is
// the answer itself if its role is wanted and it has a rectangle; otherwise the next such control
// in tree order is. For a label "Width" followed by a text field, that is the field.
std::optional<Control> after_label(const std::vector<Control>& list, std::string_view label, bool (*wanted)(Role)) {
  const std::string key = plain(label);
  std::optional<uint8_t> top;
  for (const auto& c : list)
    if (c.name == key) top = std::max<uint8_t>(top.value_or(0), c.layer);
  if (!top) return std::nullopt;
  // The search needs no end check: `top` was taken from a control with this name, so one matches.
  size_t anchor = 0;
  while (!(list[anchor].name == key && list[anchor].layer == *top)) ++anchor;
  if (wanted(list[anchor].role) && list[anchor].rect) return list[anchor];
  for (size_t i = anchor + 1; i < list.size(); ++i)
    if (wanted(list[i].role) && list[i].rect) return list[i];
  return std::nullopt;
}

bool is_settable_role(Role r) { return is_field_role(r) || r == Role::ComboBox; }

}  // namespace

std::optional<Control> field_after(const std::vector<Control>& list, std::string_view label) {
  return after_label(list, label, is_field_role);
}

std::optional<Control> set_target(const std::vector<Control>& list, std::string_view label) {
  return after_label(list, label, is_settable_role);
}

// Starts after the slider, found by its id, and wants a spin button or text input that shares its
// name.
std::optional<Control> value_box(const std::vector<Control>& list, const Control& slider) {
  auto at = std::find_if(list.begin(), list.end(), [&](const Control& c) { return c.id == slider.id; });
  if (at == list.end()) return std::nullopt;
  for (auto it = at + 1; it != list.end(); ++it)
    if (it->name == slider.name && it->rect && (it->role == Role::SpinButton || it->role == Role::TextInput)) return *it;
  return std::nullopt;
}

namespace {
bool holds_value(Role r) {
  return is_field_role(r) || r == Role::ComboBox || r == Role::RadioGroup || r == Role::CheckBox;
}
}  // namespace

// A control that bears the name and holds a value comes first. This reaches combo boxes, radio
// groups and check boxes, which the fallback to the field after the label doesn't look for.
std::optional<Control> value_holder(const std::vector<Control>& list, std::string_view label) {
  const std::string key = plain(label);
  std::optional<uint8_t> top;
  for (const auto& c : list)
    if (c.name == key) top = std::max<uint8_t>(top.value_or(0), c.layer);
  if (!top) return std::nullopt;
  for (const auto& c : list)
    if (c.name == key && c.layer == *top && c.rect && holds_value(c.role)) return c;
  return field_after(list, label);
}

// A check box answers from its toggle state, not its value text. For other roles an empty value
// reads as none, because `controls` stores only non-empty ones.
std::optional<std::string> shown_value(const Control& c) {
  if (c.role == Role::CheckBox) {
    if (!c.toggled) return std::nullopt;
    return std::string(*c.toggled ? "on" : "off");
  }
  return c.value;
}

bool under_pointer(const vask_toolkit::Context& ctx, const Control& control) {
  const auto& ids = ctx.under_pointer();
  return std::any_of(ids.begin(), ids.end(), [&](Id id) { return id.value() == control.id; });
}

std::string describe(const Control& c) {
  return fmt::format("{} {}", vask_toolkit::role_name(c.role), vask_base::quoted(c.name));
}

// Unnamed controls don't use up the limit `max`.
std::vector<std::string> named_on_screen(const std::vector<Control>& list, size_t max) {
  std::vector<std::string> out;
  for (const auto& c : list) {
    if (out.size() >= max) break;
    if (c.name.empty()) continue;
    const char* state = !c.toggled ? "" : *c.toggled ? " (on)" : " (off)";
    out.push_back(describe(c) + state);
  }
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += vask_base::quoted(items[i]);
  }
  return out + "]";
}

// Unlike `find`, this also counts disabled controls and those without a rectangle, and wants the
// whole name.
bool any_named(const std::vector<Control>& list, std::string_view name) {
  const std::string key = plain(name);
  return std::any_of(list.begin(), list.end(), [&](const Control& c) { return c.name == key; });
}

// The slot is kept in the context's temporary storage, so a second install on the same context
// shares it and adds no second plugin.
TreeCapture TreeCapture::install(vask_toolkit::Context& ctx) {
  const Id key = Id::from("vask_tree_capture");
  if (auto existing = ctx.temp<std::shared_ptr<Slot>>(key)) return TreeCapture(*existing);
  auto slot = std::make_shared<Slot>();
  ctx.insert_temp(key, slot);
  ctx.add_plugin(std::make_shared<Capture>(TreeCapture(slot)));
  ctx.enable_a11y(true);
  return TreeCapture(slot);
}

// Empty until a first tree has been stored. The walk runs under the lock because it reads the
// shared tree in place.
std::vector<Control> TreeCapture::controls() const {
  std::lock_guard lock(slot_->mu);
  return slot_->tree ? tree::controls(*slot_->tree) : std::vector<Control>{};
}

std::optional<vask_toolkit::TreeUpdate> TreeCapture::tree() const {
  std::lock_guard lock(slot_->mu);
  return slot_->tree;
}

void TreeCapture::store(const vask_toolkit::TreeUpdate& tree) {
  std::lock_guard lock(slot_->mu);
  slot_->tree = tree;
}

// Output without a tree leaves the last stored one in place.
void Capture::output_hook(const vask_toolkit::PlatformOutput& out) {
  if (out.a11y) capture_.store(*out.a11y);
}

}  // namespace vask_workflow::tree
