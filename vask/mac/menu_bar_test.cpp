#include "vask/mac/menu_bar.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vask/base/json.hpp"
#include "vask/mac/testing/shop.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace vask_mac {
namespace {

using testing::Shop;
using vask_base::Node;
using vask_commands::menu::MenuBar;

class NativeMenuBar : public ::testing::Test {
 protected:
  void SetUp() override { testing::fresh_start(); }

  MenuBar resolve(bool modal = false, bool typing = false) {
    return reg.menus(shop, keys, testing::layout(shop), modal, typing);
  }
  bool sync() { return mac::sync_menu_bar(resolve(), harness.ctx()); }

  // The dumped item with that title.
  Node item(std::string_view title) {
    const Node dumped = vask_base::parse_json(mac::dump());
    for (const Node& n : dumped.find("items")->items())
      if (n.find("title")->as_string() == title) return n;
    ADD_FAILURE() << "no item " << title;
    return Node();
  }
  std::vector<std::string> titles_in(std::string_view menu) {
    std::vector<std::string> out;
    const Node dumped = vask_base::parse_json(mac::dump());
    for (const Node& n : dumped.find("items")->items()) {
      const auto& path = n.find("path")->items();
      if (path.size() == 1 && path[0].as_string() == menu)
        out.push_back(n.find("separator")->as_bool() ? "-" : n.find("title")->as_string());
    }
    return out;
  }

  vask_toolkit::testing::Harness harness;
  vask_commands::registry::Registry<Shop> reg = testing::catalogue();
  vask_commands::keymap::Keymap keys = reg.keymap();
  Shop shop;
};

TEST_F(NativeMenuBar, RebuildsOnlyWhenTheStructureChanges) {
  // An empty bar has the empty signature: nothing to build yet.
  ASSERT_TRUE(mac::sync_menu_bar(MenuBar{}, harness.ctx()));
  EXPECT_EQ(mac::rebuilds(), 0u);
  ASSERT_TRUE(sync());
  EXPECT_EQ(mac::rebuilds(), 1u);
  ASSERT_TRUE(sync());
  EXPECT_EQ(mac::rebuilds(), 1u);

  // Enabled and check states change nothing native, yet validation shows them.
  EXPECT_EQ(mac::menu_item_enabled("Delete"), false);
  EXPECT_EQ(item("Delete").find("tooltip")->as_string(), "Select something first");
  EXPECT_EQ(mac::menu_item("Show Grid"), false);
  shop.has_selection = true;
  shop.grid = true;
  ASSERT_TRUE(sync());
  EXPECT_EQ(mac::rebuilds(), 1u);
  EXPECT_EQ(mac::menu_item_enabled("Delete"), true);
  EXPECT_TRUE(item("Delete").find("tooltip")->is_null());
  EXPECT_EQ(mac::menu_item("Show Grid"), true);
  EXPECT_EQ(item("Show Grid").find("state")->as_int(), 1);

  // A new label from label_now is a new structure.
  shop.document = "Banner";
  ASSERT_TRUE(sync());
  EXPECT_EQ(mac::rebuilds(), 2u);
  EXPECT_EQ(item("Save \u201cBanner\u201d").find("tag")->as_int(), 2);
  EXPECT_EQ(vask_base::parse_json(mac::dump()).find("rebuilds")->as_int(), 2);

  // So is a changed key equivalent.
  auto bar = resolve();
  auto* save = const_cast<vask_commands::menu::MenuItem*>(bar.find("file.save"));
  save->chord = vask_commands::keys::parse_chord("Cmd+Shift+S");
  ASSERT_TRUE(mac::sync_menu_bar(bar, harness.ctx()));
  EXPECT_EQ(mac::rebuilds(), 3u);
  save->chord = vask_commands::keys::parse_chord("Shift+S");  // no Command: no key equivalent
  ASSERT_TRUE(mac::sync_menu_bar(bar, harness.ctx()));
  EXPECT_EQ(mac::rebuilds(), 4u);
}

TEST_F(NativeMenuBar, ItemsCarryTheirTagTargetAndKeyEquivalent) {
  ASSERT_TRUE(sync());
  struct Case {
    std::string_view title;
    std::string key;
    uint64_t mask;
    int64_t tag;
  };
  const Case cases[] = {
      {"Undo", "z", 0x100000, 3},
      {"Redo", "z", 0x120000, 4},
      {"Show Grid", "g", 0x1C0000, 10},
      {"Scroll Up", "\uF700", 0x100000, 13},
      {"Delete", "", 0, 9},       // no Command
      {"Actual Size", "", 0, 14}, // Shift changes a digit from one layout to the next
      {"Settings\u2026", ",", 0x100000, 1},
  };
  for (const Case& c : cases) {
    const Node n = item(c.title);
    EXPECT_EQ(n.find("key")->as_string(), c.key) << c.title;
    EXPECT_EQ(n.find("mask")->as_uint(), c.mask) << c.title;
    EXPECT_EQ(n.find("tag")->as_int(), c.tag) << c.title;
    EXPECT_EQ(n.find("action")->as_string(), "menuPicked:") << c.title;
    EXPECT_EQ(n.find("target")->as_string(), "TavelonMenuTarget") << c.title;
  }
  // Separators, notes and submenu holders carry -1; a note has no action and is greyed.
  const Node note = item("Zoom with the wheel");
  EXPECT_EQ(note.find("tag")->as_int(), -1);
  EXPECT_TRUE(note.find("action")->is_null());
  EXPECT_FALSE(note.find("enabled")->as_bool());
  EXPECT_EQ(item("Zoom").find("tag")->as_int(), -1);
  EXPECT_TRUE(item("Zoom").find("submenu")->as_bool());
  EXPECT_EQ(item("200%").find("path")->items().size(), 2u);
  // So do the holders of the menus in the bar and the Window menu's own separator: only
  // the application menu, which the system made, keeps its items' tags.
  int framework_made = 0;
  const Node dumped = vask_base::parse_json(mac::dump());
  for (const Node& n : dumped.find("items")->items()) {
    const auto& path = n.find("path")->items();
    const bool in_app_menu = path.empty() ? n.find("title")->as_string() == "Tavelon" : path[0].as_string() == "Tavelon";
    if (in_app_menu || !(n.find("separator")->as_bool() || n.find("submenu")->as_bool())) continue;
    EXPECT_EQ(n.find("tag")->as_int(), -1) << n.find("title")->as_string() << " in " << path.size();
    ++framework_made;
  }
  EXPECT_GE(framework_made, 6);
  // The item states follow the bar, in tag order.
  ASSERT_EQ(mac::item_states().size(), 17u);
  EXPECT_EQ(mac::item_states()[12].command, "view.zoom");
  EXPECT_EQ(mac::item_states()[12].params, vask_base::parse_json(R"({"percent":200})"));
  EXPECT_EQ(mac::item_states()[3].params, Node::table());
}

TEST_F(NativeMenuBar, TheProductMenuJoinsTheApplicationMenu) {
  ASSERT_TRUE(sync());
  // No About of its own: the system's stays first and the product's items follow it.
  EXPECT_EQ(titles_in("Tavelon"), (std::vector<std::string>{"About Tavelon", "Check for Updates\u2026", "-",
                                                             "Settings\u2026", "-", "Quit Tavelon"}));
  EXPECT_EQ(item("About Tavelon").find("action")->as_string(), "orderFrontStandardAboutPanel:");
  const Node quit = item("Quit Tavelon");
  EXPECT_EQ(quit.find("key")->as_string(), "q");
  EXPECT_EQ(quit.find("mask")->as_uint(), 0x100000u);
  // The moved separator carries the marker tag, so the next rebuild removes it.
  const Node dumped = vask_base::parse_json(mac::dump());
  int markers = 0;
  for (const Node& n : dumped.find("items")->items()) markers += n.find("tag")->as_int() == mac::kMovedTag;
  EXPECT_EQ(markers, 1);

  // With its own About the system's goes, and nothing of the last build stays.
  shop.own_about = true;
  ASSERT_TRUE(sync());
  EXPECT_EQ(titles_in("Tavelon"), (std::vector<std::string>{"About Tavelon", "Check for Updates\u2026", "-",
                                                             "Settings\u2026", "-", "Quit Tavelon"}));
  EXPECT_EQ(item("About Tavelon").find("action")->as_string(), "menuPicked:");
  EXPECT_EQ(item("About Tavelon").find("tag")->as_int(), 0);

  // A bar without the product menu takes its items out again: their tags would now name
  // other commands.
  auto bar = resolve();
  bar.menus.erase(bar.menus.begin());
  ASSERT_TRUE(mac::sync_menu_bar(bar, harness.ctx()));
  EXPECT_EQ(titles_in("Tavelon"), (std::vector<std::string>{"-", "Quit Tavelon"}));  // About went with its own
  EXPECT_EQ(item("Save \u201cUntitled\u201d").find("tag")->as_int(), 0);

  // The other menus: one holder each after the application menu; Window starts with the
  // system's items; Help and Window are marked.
  std::vector<std::string> top;
  for (const Node& n : dumped.find("items")->items())
    if (n.find("path")->items().empty()) top.push_back(n.find("title")->as_string());
  EXPECT_EQ(top, (std::vector<std::string>{"Tavelon", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(titles_in("Window"), (std::vector<std::string>{"Minimize", "Zoom", "-", "Bring All to Front"}));
  EXPECT_EQ(item("Minimize").find("key")->as_string(), "m");
  EXPECT_EQ(item("Minimize").find("action")->as_string(), "performMiniaturize:");
  EXPECT_TRUE(item("Minimize").find("target")->is_null());
  EXPECT_TRUE(item("Help").find("help")->as_bool());
  EXPECT_TRUE(item("Window").find("windows")->as_bool());
  EXPECT_EQ(item("File").find("help"), nullptr);
}

TEST_F(NativeMenuBar, AMissingApplicationMenuKeepsTheTagsInStep) {
  // The first item of the main menu holds no submenu: the product menu has nowhere to go.
  auto& main = *native::Application::shared().main_menu;
  main.items()[0]->submenu.reset();
  ASSERT_TRUE(sync());
  EXPECT_EQ(item("Undo").find("tag")->as_int(), 3);
  EXPECT_EQ(mac::pick_menu_item("Undo"), std::nullopt);
  const auto picks = mac::take_picked();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].command, "edit.undo");

  // Without a main menu nothing is built.
  native::Application::shared().main_menu.reset();
  EXPECT_FALSE(sync());
}

TEST_F(NativeMenuBar, PicksByTitle) {
  shop.has_selection = false;
  ASSERT_TRUE(sync());
  EXPECT_EQ(mac::pick_menu_item("200%"), std::nullopt);
  EXPECT_EQ(mac::pick_menu_item("Redo"), std::nullopt);
  const auto picks = mac::take_picked();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].command, "view.zoom");
  EXPECT_EQ(picks[0].params, vask_base::parse_json(R"({"percent":200})"));
  EXPECT_EQ(picks[1].command, "edit.redo");
  EXPECT_TRUE(mac::picked().empty());

  EXPECT_EQ(mac::pick_menu_item("Delete"), "the menu item \"Delete\" is greyed out");
  EXPECT_TRUE(mac::picked().empty());
  const auto missing = mac::pick_menu_item("Nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing,
            "no menu item \"Nope\" (the menus have [\"About Tavelon\", \"Check for Updates\u2026\", \"Settings\u2026\", "
            "\"Quit Tavelon\", \"Tavelon\", \"Save \u201cUntitled\u201d\", \"File\", \"Undo\", \"Redo\", \"Cut\", "
            "\"Copy\", \"Paste\", \"Select All\", \"Delete\", \"Edit\", \"Show Grid\", \"100%\", \"200%\", \"Zoom\", "
            "\"Zoom with the wheel\", \"Scroll Up\", \"Actual Size\", \"View\", \"Minimize\", \"Zoom\", "
            "\"Bring All to Front\", \"Window\", \"User Guide\", \"Help\"])");
  EXPECT_EQ(mac::menu_item_enabled("Nope"), std::nullopt);
  EXPECT_EQ(mac::menu_item("Nope"), std::nullopt);

  // A title with a quote is written escaped.
  const auto quoted = std::get<std::string>(mac::find_item("Say \"hi\"\\"));
  EXPECT_TRUE(quoted.starts_with("no menu item \"Say \\\"hi\\\"\\\\\" (the menus have [")) << quoted;

  // The system's items answer too: About reaches the application.
  EXPECT_EQ(mac::pick_menu_item("About Tavelon"), std::nullopt);
  EXPECT_EQ(native::Application::shared().about_panels, 1u);
  EXPECT_TRUE(mac::picked().empty());
}

TEST_F(NativeMenuBar, StaleAndDisabledItemsAreNeverQueued) {
  ASSERT_TRUE(sync());
  auto [menu, del] = std::get<mac::ItemPair>(mac::find_item("Delete"));
  auto [menu2, undo] = std::get<mac::ItemPair>(mac::find_item("Undo"));
  // Chosen anyway although disabled since the last validation.
  mac::menu_picked(del);
  EXPECT_TRUE(mac::picked().empty());
  // A tag the current items don't have.
  undo->tag = 99;
  EXPECT_FALSE(mac::validate_menu_item(undo));
  mac::menu_picked(undo);
  EXPECT_TRUE(mac::picked().empty());
  undo->tag = -1;
  EXPECT_FALSE(mac::validate_menu_item(undo));
  mac::menu_picked(undo);
  EXPECT_TRUE(mac::picked().empty());
  // A pick asks the window for a frame at once.
  undo->tag = 3;
  harness.run();
  ASSERT_EQ(harness.run().output.repaint_delay, std::numeric_limits<double>::infinity());
  mac::menu_picked(undo);
  EXPECT_EQ(mac::picked().size(), 1u);
  EXPECT_EQ(harness.run().output.repaint_delay, 0.0);
}

TEST_F(NativeMenuBar, OffTheMainThreadNothingHappens) {
  ASSERT_TRUE(sync());
  bool synced = true;
  std::optional<std::string> pick;
  std::optional<bool> enabled = true, checked = true;
  size_t items = 1;
  std::thread t([&] {
    synced = mac::sync_menu_bar(resolve(), harness.ctx());
    pick = mac::pick_menu_item("Undo");
    enabled = mac::menu_item_enabled("Undo");
    checked = mac::menu_item("Show Grid");
    items = mac::all_items().size();
  });
  t.join();
  EXPECT_FALSE(synced);
  EXPECT_EQ(pick, "not on the main thread");
  EXPECT_EQ(enabled, std::nullopt);
  EXPECT_EQ(checked, std::nullopt);
  EXPECT_EQ(items, 0u);
  EXPECT_TRUE(mac::picked().empty());
}

TEST_F(NativeMenuBar, EditPicksBecomeTextFieldEvents) {
  const MenuBar bar = resolve(false, true);
  namespace ev = vask_toolkit::event;
  auto events = [&](std::string_view command) { return text_field_events(bar, Pick{command, Node::table()}); };

  native::Pasteboard::general().set_string("abc");
  auto paste = events("edit.paste");
  ASSERT_TRUE(paste);
  ASSERT_EQ(paste->size(), 1u);
  EXPECT_EQ(std::get<ev::Paste>((*paste)[0]).text, "abc");
  native::Pasteboard::general().set_string(std::nullopt);
  paste = events("edit.paste");
  ASSERT_TRUE(paste);
  EXPECT_TRUE(paste->empty());  // nothing to paste: no event, and no command either

  ASSERT_TRUE(events("edit.cut"));
  EXPECT_TRUE(std::holds_alternative<ev::Cut>(events("edit.cut")->at(0)));
  EXPECT_TRUE(std::holds_alternative<ev::Copy>(events("edit.copy")->at(0)));

  // Other chords are their key pressed and released, with the chord's modifiers.
  const auto redo = events("edit.redo");
  ASSERT_TRUE(redo);
  ASSERT_EQ(redo->size(), 2u);
  const auto& down = std::get<ev::Key>((*redo)[0]);
  const auto& up = std::get<ev::Key>((*redo)[1]);
  EXPECT_EQ(down.key, vask_toolkit::Key::Z);
  EXPECT_TRUE(down.pressed);
  EXPECT_FALSE(up.pressed);
  EXPECT_FALSE(down.repeat || up.repeat);
  EXPECT_EQ(down.modifiers, (vask_toolkit::Modifiers{false, false, true, true, true}));
  const auto del = events("edit.delete");
  ASSERT_TRUE(del);
  EXPECT_EQ(std::get<ev::Key>((*del)[0]).key, vask_toolkit::Key::Delete);
  EXPECT_EQ(std::get<ev::Key>((*del)[0]).modifiers, vask_toolkit::Modifiers::none());

  // No text edit, or an edit without a chord: it runs as a command.
  EXPECT_FALSE(events("view.grid"));
  EXPECT_FALSE(events("nope"));
}

TEST_F(NativeMenuBar, TheMenuBarIsItsOwnAccessibilityRoot) {
  shop.grid = true;
  ASSERT_TRUE(sync());
  harness.set_context_ui([](vask_toolkit::Context& ctx) {
    ctx.show_root([](vask_toolkit::Ui&) {});
    mac::publish_a11y(ctx);
  });
  const auto frame = harness.run();
  const vask_toolkit::TreeUpdate& tree = frame.tree();
  ASSERT_EQ(tree.roots.size(), 2u);
  EXPECT_EQ(tree.roots[0], harness.ctx().a11y_window_root());
  const vask_toolkit::Node* bar = tree.find(tree.roots[1]);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role, vask_toolkit::Role::MenuBar);

  // What hangs below a root, by label.
  std::function<void(vask_toolkit::Id, std::map<std::string, const vask_toolkit::Node*>&)> walk =
      [&](vask_toolkit::Id id, std::map<std::string, const vask_toolkit::Node*>& out) {
        const vask_toolkit::Node* n = tree.find(id);
        if (!n) return;
        if (!n->label.empty()) out[n->label] = n;
        for (vask_toolkit::Id c : n->children) walk(c, out);
      };
  std::map<std::string, const vask_toolkit::Node*> in_window, in_bar;
  walk(tree.roots[0], in_window);
  walk(tree.roots[1], in_bar);
  EXPECT_EQ(in_window.count("Undo"), 0u);  // the window's capture never sees the menu bar
  ASSERT_EQ(in_bar.count("Undo"), 1u);
  EXPECT_EQ(in_bar["Undo"]->role, vask_toolkit::Role::MenuItem);
  EXPECT_FALSE(in_bar["Undo"]->disabled);
  EXPECT_TRUE(in_bar["Delete"]->disabled);
  EXPECT_EQ(in_bar["Delete"]->description, "Select something first");
  EXPECT_EQ(in_bar["Show Grid"]->role, vask_toolkit::Role::MenuItemCheckBox);
  EXPECT_EQ(in_bar["Show Grid"]->toggled, vask_toolkit::Toggled::True);
  EXPECT_EQ(in_bar["Edit"]->role, vask_toolkit::Role::Menu);
  EXPECT_EQ(in_bar["Quit Tavelon"]->role, vask_toolkit::Role::MenuItem);
}

TEST(ClassPrefix, KeepsTheNamesLettersAndDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Tavelon", "Tavelon"}, {"3D Works!", "Vask3DWorks"}, {"2nd Shop!", "Vask2ndShop"}, {"", "Vask"},
      {"!!!", "Vask"},        {"Café Noir", "CafNoir"},     {"a-b_c", "abc"},
  };
  for (const auto& [name, prefix] : cases) {
    vask_product::Product p;
    p.name = std::string(name);
    EXPECT_EQ(class_prefix(p), prefix) << name;
  }
}

// The product cell is set once per process, so each product runs in a process of its own.
void target_class_of(const char* name, const char* expected) {
  vask_product::Product p;
  p.name = name;
  if (!set_product(p)) std::exit(2);
  native::Application::shared().reset();
  mac::install_app_menu(name);
  vask_toolkit::testing::Harness h;
  vask_commands::menu::MenuItem a;
  a.key = a.label = "A";
  a.command = "a";
  if (!mac::sync_menu_bar(MenuBar{{{"File", {{a}}}}}, h.ctx()))
    std::exit(3);
  const auto [menu, item] = std::get<mac::ItemPair>(mac::find_item("A"));
  std::exit(item->target.lock()->class_name() == expected && native::class_named(expected) ? 0 : 4);
}

TEST(ClassPrefixDeathTest, TheTargetClassIsNamedAfterTheProduct) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(target_class_of("2nd Shop!", "Vask2ndShopMenuTarget"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(target_class_of("Tavelon", "TavelonMenuTarget"), ::testing::ExitedWithCode(0), "");
}

TEST(ProductCell, IsSetOnce) {
  set_product(vask_product::tavelon());
  vask_product::Product other;
  other.name = "Other";
  EXPECT_FALSE(set_product(other));
  ASSERT_TRUE(product());
  EXPECT_EQ(product()->name, "Tavelon");
  EXPECT_EQ(class_prefix(), "Tavelon");
}

}  // namespace
}  // namespace vask_mac
