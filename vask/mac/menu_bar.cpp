/*
 * Mirrors the program's menu bar into the native one and carries picks back. sync_menu_bar
 * flattens the bar into a list of item states and a signature of its visible structure, and
 * rebuilds the native menus only when the signature changes. A native item's tag is its index in
 * that list, so validation and picks look up the current state by tag. Picks wait in a queue until
 * take_picked empties it. The bar state and the queue are thread-local and belong to the main
 * thread, while the product is shared by the process behind a mutex.
 */
#include "vask/mac/menu_bar.hpp"

#include <mutex>

#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_mac {
namespace {

using vask_commands::menu::Entry;
using vask_commands::menu::Menu;
using vask_commands::menu::MenuItem;
using vask_toolkit::Context;

// The mutex guards the pointer only. product() hands the raw pointer out past the lock, which
// holds up because a product, once set, is neither replaced nor freed before the process ends.
struct ProductCell {
  std::mutex mu;
  std::unique_ptr<const vask_product::Product> product;  // set once, never replaced
};

ProductCell& product_cell() {
  static ProductCell cell;
  return cell;
}

}  // namespace

// The first call wins: a later one returns false and leaves the stored product as it was.
bool set_product(vask_product::Product p) {
  ProductCell& cell = product_cell();
  std::lock_guard lock(cell.mu);
  if (cell.product) return false;
  cell.product = std::make_unique<const vask_product::Product>(std::move(p));
  return true;
}

const vask_product::Product* product() {
  ProductCell& cell = product_cell();
  std::lock_guard lock(cell.mu);
  return cell.product.get();
}

// Keeps ASCII letters and digits only and makes sure that the result starts with a letter: "3D
// Kit" becomes "3DKit" and then "Vask3DKit", and a name with nothing to keep becomes "Vask".
std::string class_prefix(const vask_product::Product& p) {
  std::string out;
  for (char c : p.name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "Vask");
  return out;
}

std::string class_prefix() {
  const vask_product::Product* p = product();
  return p ? class_prefix(*p) : "Vask";
}

// Turns a pick into the input events a text field would get from the keyboard. No value means that
// the pick is no text-editing item with a usable chord; an empty list means that it is one but
// there is nothing to send, as for a paste without text on the pasteboard.
std::optional<std::vector<vask_toolkit::Event>> text_field_events(const MenuBar& bar, const Pick& pick) {
  const MenuItem* edit = nullptr;
  for (const MenuItem* item : bar.items())
    if (item->command == pick.command && item->edits_text && item->chord) {
      edit = item;
      break;
    }
  if (!edit) return std::nullopt;
  const auto& chord = *edit->chord;
  const auto key = vask_toolkit::key_from_name(chord.key);
  if (!key) return std::nullopt;
  namespace ev = vask_toolkit::event;
  std::vector<vask_toolkit::Event> out;
  // Only the plain Command chords become clipboard events. Command+Shift+V skips the switch, and
  // Command+A leaves it by the default case; both are sent as key events below.
  if (chord.cmd && !chord.ctrl && !chord.alt && !chord.shift) {
    switch (*key) {
      case vask_toolkit::Key::X:
        out.emplace_back(ev::Cut{});
        return out;
      case vask_toolkit::Key::C:
        out.emplace_back(ev::Copy{});
        return out;
      case vask_toolkit::Key::V:
        if (auto text = native::Pasteboard::general().string_for_type()) out.emplace_back(ev::Paste{std::move(*text)});
        return out;
      default:
        break;
    }
  }
  vask_toolkit::Modifiers mods;
  mods.alt = chord.alt;
  mods.ctrl = chord.ctrl;
  mods.shift = chord.shift;
  // Command is reported in both fields, so code that tests either one sees it.
  mods.mac_cmd = chord.cmd;
  mods.command = chord.cmd;
  // A press is followed by its release, so the key isn't left held down.
  out.emplace_back(ev::Key{*key, true, false, mods});
  out.emplace_back(ev::Key{*key, false, false, mods});
  return out;
}

namespace mac {
namespace {

// What the latest sync left. The items are replaced on each sync, the native menus only when the
// signature differs. target is the owning reference: native items refer to it weakly, so dropping
// it here can leave them without one.
struct Bar {
  std::string signature;
  std::vector<ItemState> items;
  std::shared_ptr<native::Object> target;
  Context* ctx = nullptr;  // the UI context of the latest sync, for repaints after a pick
  uint64_t rebuilds = 0;
};

thread_local Bar BAR;
thread_local std::vector<Pick> PICKED;

bool picked_method(native::Object&, native::Object* sender) {
  menu_picked(sender);
  return true;
}
bool validate_method(native::Object&, native::Object* item) { return validate_menu_item(item); }

// Registered once, on first use. The class name takes the prefix known at that moment, so a
// product set later doesn't change it.
const native::Class& target_class() {
  static const native::Class* cls = native::register_class(
      {class_prefix() + "MenuTarget", "NSObject", {{"menuPicked:", &picked_method}, {"validateMenuItem:", &validate_method}}});
  return *cls;
}

// The item's key equivalent, when the native menu shows one.
std::optional<vask_commands::keys::KeyEquivalent> equivalent(const MenuItem& item) {
  if (!item.chord) return std::nullopt;
  return item.chord->key_equivalent();
}

// Adds one state for each command item, depth first, in the same order in which fill_menu hands
// out tags. The two walks must stay in step, or a tag would name another item's command.
void walk(const std::vector<Entry>& entries, std::vector<ItemState>& items, std::string& sig) {
  for (const Entry& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e.item)) {
      // The reason, the tick, the command and its argument go into the state but not into the
      // signature, so a change in them takes effect without a rebuild.
      items.push_back({item->reason, item->arg ? *item->arg : vask_base::Node::table(), item->command, item->check,
                       item->checked});
      sig += "i" + item->label + "\x01";
      if (const auto k = equivalent(*item))
        sig += "KeyEquivalent{" + vask_base::quoted(k->key) + "," + (k->shift ? "shift" : "") + "," +
               (k->alt ? "alt" : "") + "," + (k->ctrl ? "ctrl" : "") + "}";
      else
        sig += "None";
      sig += "\x01";
      sig += item->check == 0 ? "true" : "false";
      sig += "\x02";
    } else if (const auto* sub = std::get_if<Menu>(&e.item)) {
      sig += "s" + sub->title + "\x02";
      walk(sub->entries, items, sig);
      // The end mark tells an item inside the submenu from one that follows it; without it both
      // would give the same signature.
      sig += "e\x02";
    } else if (std::holds_alternative<Entry::Separator>(e.item)) {
      sig += "-\x02";
    } else {
      sig += "n" + std::get<Entry::Note>(e.item).text + "\x02";
    }
  }
}

// Builds native items from the entries. tag is shared by reference with the nested calls and rises
// only for command items; submenu holders, separators and notes get -1 and use up no index.
void fill_menu(native::Menu& menu, const std::vector<Entry>& entries, long& tag) {
  for (const Entry& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e.item)) {
      auto native_item = native::MenuItem::make(item->label, "menuPicked:");
      if (const auto k = equivalent(*item)) {
        native_item->key_equivalent = std::string(k->key);
        native_item->modifier_mask = native::kCommandMask | (k->shift ? native::kShiftMask : 0) |
                                     (k->ctrl ? native::kControlMask : 0) | (k->alt ? native::kOptionMask : 0);
      }
      native_item->target = BAR.target;
      native_item->tag = tag++;
      menu.add_item(std::move(native_item));
    } else if (const auto* sub = std::get_if<Menu>(&e.item)) {
      auto holder = native::MenuItem::make(sub->title);
      holder->submenu = native::Menu::make(sub->title);
      fill_menu(*holder->submenu, sub->entries, tag);
      holder->tag = -1;
      menu.add_item(std::move(holder));
    } else if (std::holds_alternative<Entry::Separator>(e.item)) {
      auto sep = native::MenuItem::separator();
      sep->tag = -1;
      menu.add_item(std::move(sep));
    } else {
      auto note = native::MenuItem::make(std::get<Entry::Note>(e.item).text);
      note->tag = -1;
      menu.add_item(std::move(note));
    }
  }
}

// Looks at the menu's own entries only, not inside its submenus.
bool has_own_about(const Menu& m) {
  for (const Entry& e : m.entries)
    if (const auto* item = std::get_if<MenuItem>(&e.item))
      if (item->command == "app.about" || item->label.starts_with("About ")) return true;
  return false;
}

// The items an earlier build moved into the application menu: its own command items and the
// separators and notes that came with them.
bool moved_in(const native::MenuItem& it) { return it.action == "menuPicked:" || it.tag == kMovedTag; }

// The product-named menu goes into the application menu, after the system's About or in
// its place.
void merge_into_app_menu(native::Menu* app_menu, const Menu& m, long& tag) {
  auto temp = native::Menu::make("app");
  fill_menu(*temp, m.entries, tag);  // the tags count even when there is nowhere to merge
  if (!app_menu) return;
  const bool own_about = has_own_about(m);
  // Two About items would otherwise stand in the menu. Going from the end keeps the indices still
  // to be visited valid after a removal.
  if (own_about)
    for (size_t i = app_menu->count(); i-- > 0;)
      if (app_menu->items()[i]->action == "orderFrontStandardAboutPanel:") app_menu->remove_item_at(i);
  // With the system's About at index 0, two merged items go in at 1 and 2 and keep their order.
  // The min below covers a menu too short for that index.
  size_t j = own_about ? 0 : 1;
  while (temp->count() > 0) {
    auto item = temp->remove_item_at(0);
    // Separators, notes and submenu holders have no action to be known by, so this tag is how
    // moved_in finds them at the next rebuild. Without it they would pile up.
    if (item->tag < 0) item->tag = kMovedTag;
    app_menu->insert_item(std::move(item), std::min(j, app_menu->count()));
    ++j;
  }
}

// Keeps the first top-level item, the application menu, and builds the others anew. Pointers into
// the removed menus, such as those in an ItemPair, don't outlive this call.
void rebuild(const MenuBar& bar) {
  native::Application& app = native::Application::shared();
  native::Menu& main = *app.main_menu;
  while (main.count() >= 2) main.remove_item_at(main.count() - 1);
  // What the last build moved into the application menu goes in every rebuild, also when
  // the bar has no product menu any more: left there, its tags would name other commands.
  native::Menu* app_menu = main.count() > 0 ? main.items()[0]->submenu.get() : nullptr;
  if (app_menu)
    for (size_t i = app_menu->count(); i-- > 0;)
      if (moved_in(*app_menu->items()[i])) app_menu->remove_item_at(i);
  const vask_product::Product* p = product();
  // One count runs through all menus: if the first has three commands, the first command of the
  // second gets tag 3, as in BAR.items.
  long tag = 0;
  for (const Menu& m : bar.menus) {
    if (p && m.title == p->name) {
      merge_into_app_menu(app_menu, m, tag);
      continue;
    }
    auto menu = native::Menu::make(m.title);
    // These standard items come before the menu's own entries and take nothing from the tag count,
    // since walk doesn't know of them.
    if (m.title == "Window") {
      menu->add_item(native::MenuItem::make("Minimize", "performMiniaturize:", "m"));
      menu->add_item(native::MenuItem::make("Zoom", "performZoom:"));
      auto sep = native::MenuItem::separator();
      sep->tag = -1;
      menu->add_item(std::move(sep));
    }
    fill_menu(*menu, m.entries, tag);
    auto holder = native::MenuItem::make(m.title);
    holder->submenu = menu;
    holder->tag = -1;  // like every item that is no command: never a valid index
    main.add_item(std::move(holder));
    if (m.title == "Help") app.help_menu = menu;
    if (m.title == "Window") app.windows_menu = menu;
  }
  ++BAR.rebuilds;
}

// Refreshes a menu before its submenus, down to the deepest level, so that reading enabled, state
// or tooltip afterwards gives current values.
void update_all(native::Menu& menu) {
  menu.update();
  for (const auto& item : menu.items())
    if (item->submenu) update_all(*item->submenu);
}

std::string quoted_titles(const std::vector<ItemPair>& pairs) {
  std::string out = "[";
  bool first = true;
  for (const auto& [menu, item] : pairs) {
    if (item->title.empty()) continue;
    if (!first) out += ", ";
    out += vask_base::quoted(item->title);
    first = false;
  }
  return out + "]";
}

// The tag's range is not enough, as an item built without a tag from fill_menu could still carry a
// number in range. Comparing the target leaves only command items. The pointer is good until the
// next sync replaces the list.
const ItemState* state_of(const native::MenuItem& item) {
  if (item.tag < 0 || static_cast<size_t>(item.tag) >= BAR.items.size()) return nullptr;
  if (item.target.lock() != BAR.target) return nullptr;
  return &BAR.items[static_cast<size_t>(item.tag)];
}

}  // namespace

// Returns false and changes nothing off the main thread or before there is a main menu. True means
// that the bar is in step, whether or not it had to be rebuilt.
bool sync_menu_bar(const MenuBar& bar, Context& ctx) {
  native::Application& app = native::Application::shared();
  if (!native::is_main_thread() || !app.main_menu) return false;
  std::vector<ItemState> items;
  std::string sig;
  for (const Menu& m : bar.menus) {
    sig += "m" + m.title + "\x02";
    walk(m.entries, items, sig);
  }
  // Stored before the signature is compared: when only a tick, a reason or a command changed, the
  // existing native items find the new state through their tags.
  BAR.items = std::move(items);
  // A context synced before may be gone (a window closed, a test's own ended): a pick asks
  // the one that is drawing now to repaint.
  BAR.ctx = &ctx;
  // The target must exist before rebuild, because fill_menu gives it to each command item.
  if (!BAR.target) BAR.target = native::make_instance(target_class());
  if (sig == BAR.signature) return true;
  BAR.signature = std::move(sig);
  rebuild(bar);
  return true;
}

std::vector<Pick>& picked() { return PICKED; }

// The swap leaves the queue empty, so each pick is handed over once, in the order made.
std::vector<Pick> take_picked() {
  std::vector<Pick> out;
  out.swap(PICKED);
  return out;
}

uint64_t rebuilds() { return BAR.rebuilds; }
const std::vector<ItemState>& item_states() { return BAR.items; }
std::shared_ptr<native::Object> menu_target() { return BAR.target; }

// Answers whether the item is enabled and, on the way, writes its tick and tooltip from the
// current state. A reason both disables the item and becomes its tooltip; an item whose check is 0
// shows no tick whatever checked says.
bool validate_menu_item(native::Object* object) {
  auto* item = dynamic_cast<native::MenuItem*>(object);
  if (!item || item->tag < 0 || static_cast<size_t>(item->tag) >= BAR.items.size()) return false;
  const ItemState& s = BAR.items[static_cast<size_t>(item->tag)];
  item->state = s.check != 0 && s.checked ? native::kStateOn : 0;
  item->tooltip = s.reason;
  return !s.reason;
}

void menu_picked(native::Object* sender) {
  auto* item = dynamic_cast<native::MenuItem*>(sender);
  if (item && item->tag >= 0 && static_cast<size_t>(item->tag) < BAR.items.size()) {
    const ItemState& s = BAR.items[static_cast<size_t>(item->tag)];
    // The reason is tested again here, as a sync may have disabled the command since the item was
    // last validated. The command itself is queued, not the tag, whose meaning can change with the
    // next sync.
    if (!s.reason) PICKED.push_back({s.command, s.params});
  }
  if (BAR.ctx) BAR.ctx->request_repaint();
}

// Lists a submenu's items before the item that holds it, so a search by title meets a command
// "View" inside the menu "View" first. The pairs hold raw pointers and are good only while the
// menus stand.
std::vector<ItemPair> menu_items(native::Menu& menu) {
  std::vector<ItemPair> out;
  for (const auto& item : menu.items()) {
    if (item->submenu) {
      auto inner = menu_items(*item->submenu);
      out.insert(out.end(), inner.begin(), inner.end());
    }
    out.emplace_back(&menu, item.get());
  }
  return out;
}

std::vector<ItemPair> all_items() {
  native::Application& app = native::Application::shared();
  if (!native::is_main_thread() || !app.main_menu) return {};
  return menu_items(*app.main_menu);
}

std::variant<ItemPair, std::string> find_item(std::string_view title) {
  // Asked before all_items, which gives an empty list off the main thread; the caller would
  // otherwise be told that the title doesn't exist.
  if (!native::is_main_thread()) return std::string("not on the main thread");
  const auto pairs = all_items();
  for (const auto& pair : pairs)
    if (pair.second->title == title) return pair;
  return "no menu item " + vask_base::quoted(title) + " (the menus have " + quoted_titles(pairs) + ")";
}

// No value means that the action was performed; otherwise the text says why not.
std::optional<std::string> pick_menu_item(std::string_view title) {
  if (!native::is_main_thread()) return "not on the main thread";
  auto found = find_item(title);
  if (auto* error = std::get_if<std::string>(&found)) return std::move(*error);
  auto [menu, item] = std::get<ItemPair>(found);
  // Validates first, so the enabled test below uses the current reason and not that of an earlier
  // update.
  menu->update();
  if (!item->enabled) return "the menu item " + vask_base::quoted(title) + " is greyed out";
  menu->perform_action_for_item_at(*menu->index_of_item(*item));
  return std::nullopt;
}

namespace {

// The item with that title after its menu validated it; none off the main thread or when
// no item has the title.
const native::MenuItem* validated(std::string_view title) {
  if (!native::is_main_thread()) return nullptr;
  auto found = find_item(title);
  if (!std::holds_alternative<ItemPair>(found)) return nullptr;
  auto [menu, item] = std::get<ItemPair>(found);
  menu->update();
  return item;
}

}  // namespace

// No value means that the item wasn't found or the thread is the wrong one, which is different
// from false, a disabled item.
std::optional<bool> menu_item_enabled(std::string_view title) {
  const native::MenuItem* item = validated(title);
  if (!item) return std::nullopt;
  return item->enabled;
}

// Tells whether the item is ticked, with no value in the same cases as menu_item_enabled.
std::optional<bool> menu_item(std::string_view title) {
  const native::MenuItem* item = validated(title);
  if (!item) return std::nullopt;
  return item->state == native::kStateOn;
}

namespace {

using vask_base::Node;

Node optional_text(const std::optional<std::string>& s) { return s ? Node::string(*s) : Node(); }

// Writes each item before the contents of its submenu, into one flat list. path holds the titles
// of the enclosing menus, pushed before the recursion and popped after it, so siblings see the
// same path.
void dump_menu(const native::Menu& menu, std::vector<std::string>& path, Node& out) {
  native::Application& app = native::Application::shared();
  for (const auto& item : menu.items()) {
    Node n = Node::table();
    std::vector<Node> p;
    for (const auto& t : path) p.push_back(Node::string(t));
    n.set("path", Node::array(std::move(p)));
    n.set("title", Node::string(item->title));
    n.set("separator", Node::boolean(item->is_separator));
    n.set("tag", Node::integer(item->tag));
    n.set("action", item->action.empty() ? Node() : Node::string(item->action));
    const auto target = item->target.lock();
    n.set("target", target ? Node::string(target->class_name()) : Node());
    n.set("key", Node::string(item->key_equivalent));
    n.set("mask", Node::uinteger(item->modifier_mask));
    n.set("state", Node::integer(item->state));
    n.set("tooltip", optional_text(item->tooltip));
    n.set("enabled", Node::boolean(item->enabled));
    n.set("submenu", Node::boolean(item->submenu != nullptr));
    // The submenu is tested first because an expired help_menu locks to null, which would equal
    // the null submenu of an ordinary item.
    if (item->submenu && item->submenu == app.help_menu.lock()) n.set("help", Node::boolean(true));
    if (item->submenu && item->submenu == app.windows_menu.lock()) n.set("windows", Node::boolean(true));
    out.push(std::move(n));
    if (item->submenu) {
      path.push_back(item->title);
      dump_menu(*item->submenu, path, out);
      path.pop_back();
    }
  }
}

}  // namespace

// Updates the menus before reading them. Off the main thread, or without a main menu, the item
// list is empty.
std::string dump() {
  native::Application& app = native::Application::shared();
  Node items = Node::array();
  if (native::is_main_thread() && app.main_menu) {
    update_all(*app.main_menu);
    std::vector<std::string> path;
    dump_menu(*app.main_menu, path, items);
  }
  Node out = Node::table();
  out.set("rebuilds", Node::uinteger(BAR.rebuilds));
  out.set("items", std::move(items));
  return vask_base::write_json(out);
}

namespace {

void publish_menu(Context& ctx, const native::Menu& menu, vask_toolkit::Id parent) {
  for (size_t i = 0; i < menu.count(); ++i) {
    const native::MenuItem& item = *menu.items()[i];
    if (item.is_separator) continue;
    // The id comes from the position in the menu, separators included: with a separator at 1, the
    // next item still uses 2.
    const vask_toolkit::Id id = parent.with(i);
    vask_toolkit::Node* n = ctx.a11y_node(id, parent);
    if (!n) {
      // Without a node for the holder its submenu is still visited, under the id the holder would
      // have had.
      if (item.submenu) publish_menu(ctx, *item.submenu, id);
      continue;
    }
    n->label = item.title;
    n->disabled = !item.enabled;
    if (item.tooltip) n->description = *item.tooltip;
    if (item.submenu) {
      n->role = vask_toolkit::Role::Menu;
      n->expanded = false;
      publish_menu(ctx, *item.submenu, id);
      continue;
    }
    // Only a command item with a check is published as a check box; items without a state, such as
    // the system's own, become plain menu items.
    const ItemState* s = state_of(item);
    if (s && s->check != 0) {
      n->role = vask_toolkit::Role::MenuItemCheckBox;
      n->toggled = item.state == native::kStateOn ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
    } else {
      n->role = vask_toolkit::Role::MenuItem;
    }
    if (item.enabled) n->actions = vask_toolkit::kActionClick;
  }
}

}  // namespace

void publish_a11y(Context& ctx) {
  native::Application& app = native::Application::shared();
  if (!ctx.a11y_enabled() || !native::is_main_thread() || !app.main_menu) return;
  // The nodes copy enabled, state and tooltip, so these are brought up to date first.
  update_all(*app.main_menu);
  const auto root = vask_toolkit::Id::from("vask_mac_menu_bar");
  if (vask_toolkit::Node* n = ctx.a11y_root(root)) {
    n->role = vask_toolkit::Role::MenuBar;
    n->label = "Menu bar";
  }
  publish_menu(ctx, *app.main_menu, root);
}

// Replaces the whole main menu by one that has just the application menu, the first item that
// rebuild keeps. About comes first, where merge_into_app_menu expects it. The stored signature
// isn't touched, so a sync of an unchanged bar adds nothing here until forget_bar has run.
void install_app_menu(std::string_view name) {
  native::Application& app = native::Application::shared();
  const std::string n(name);
  auto app_menu = native::Menu::make(n);
  app_menu->add_item(native::MenuItem::make("About " + n, "orderFrontStandardAboutPanel:"));
  app_menu->add_item(native::MenuItem::separator());
  app_menu->add_item(native::MenuItem::make("Quit " + n, "terminate:", "q"));
  auto holder = native::MenuItem::make(n);
  holder->submenu = std::move(app_menu);
  app.main_menu = native::Menu::make("");
  app.main_menu->add_item(std::move(holder));
}

// With the signature gone, the next sync of a bar that has menus rebuilds them. The rebuild count
// starts again at 0, and picks not yet taken are lost.
void forget_bar() {
  BAR = Bar{};
  PICKED.clear();
}

// To be called before a context ends, as BAR only borrows the pointer and menu_picked uses it. If
// another context has synced since, that one stays.
void forget_context(const Context& ctx) {
  if (BAR.ctx == &ctx) BAR.ctx = nullptr;
}

}  // namespace mac
}  // namespace vask_mac
