// vask/mac/native.hpp: the platform objects the menu bar and window glue drive.
//
// On macOS these are AppKit's; on Linux this is our own small model of them, kept in the
// process, so the glue runs the same steps here and tests can look at what it built:
//
//   Object       something messages are sent to by selector name ("performClose:")
//   Class        a class made at run time (the menu target), with its methods by selector
//   MenuItem     title, tag, action, target, key equivalent and mask, state, tooltip,
//                enabled, submenu
//   Menu         items in order; `update` validates them as a menu does before it opens
//   Window       the program's window; its close, zoom and miniaturise go to a handler
//   Application  the shared application: main menu, help and windows menus, windows,
//                appearance, the replaceable activation and the open-documents event
//   Pasteboard   the general pasteboard's plain text
//   UserDefaults the standard defaults (texts and flags), set by tests
//
// Key equivalents fire only for the system's own items (Quit, Minimize): the menu target's
// items leave their chords to the window, whose keymap runs them.
// Only the Class table is shared between threads; the rest belongs to the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vask_mac::native {

inline constexpr uint64_t kCommandMask = 0x100000;
inline constexpr uint64_t kShiftMask = 0x20000;
inline constexpr uint64_t kControlMask = 0x40000;
inline constexpr uint64_t kOptionMask = 0x80000;
inline constexpr uint64_t kFullScreenMask = uint64_t{1} << 14;
inline constexpr int kStateOn = 1;

// Whether the caller runs on the main thread: the process's first thread, or the thread
// that attached the window.
bool is_main_thread();
void set_main_thread();

class Object {
 public:
  virtual ~Object() = default;
  virtual std::string class_name() const = 0;
  // Sends a message with one object argument: nothing when the object doesn't answer the
  // selector, else its BOOL answer (true for methods that answer nothing).
  virtual std::optional<bool> send(std::string_view selector, Object* arg);
  bool responds_to(std::string_view selector) const;

 protected:
  // The selectors this class answers; `send` checks them first.
  virtual bool answers(std::string_view) const { return false; }
};

// A class registered at run time.
struct Class {
  using Method = bool (*)(Object& self, Object* arg);
  std::string name;
  std::string superclass;
  std::vector<std::pair<std::string, Method>> methods;
};

// The class of that name, when one was registered.
const Class* class_named(std::string_view name);
// Registers the class once: a class of the same name already there is returned instead.
const Class* register_class(Class cls);
// The class's "new".
std::shared_ptr<Object> make_instance(const Class& cls);

class Menu;

// A view's rectangle in AppKit's sense: origin and size, y up unless the view is flipped.
struct ViewRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct View {
  ViewRect frame;   // in its superview's coordinates
  ViewRect bounds;  // its own coordinates
  bool flipped = false;
};

// The views around a window's title-bar buttons: the frame view (the window's root, whose
// frame is in window coordinates), the title-bar container inside it, the title view inside
// that, and the close, minimise and zoom buttons inside the title view.
struct TitleBarViews {
  double window_height = 0;  // the window frame's height
  std::optional<View> frame_view, container, title;
  std::array<std::optional<View>, 3> buttons;
};

class MenuItem : public Object {
 public:
  // An item with a title, an action (empty: none) and a key equivalent (empty: none); a
  // key equivalent comes with the Command mask, as AppKit's initialiser gives it.
  static std::shared_ptr<MenuItem> make(std::string title, std::string action = {}, std::string key = {});
  static std::shared_ptr<MenuItem> separator();
  std::string class_name() const override { return "NSMenuItem"; }

  std::string title;
  std::string action;
  std::weak_ptr<Object> target;  // none: the first responder answers
  std::string key_equivalent;
  uint64_t modifier_mask = 0;
  long tag = 0;
  int state = 0;
  std::optional<std::string> tooltip;
  bool enabled = true;
  bool is_separator = false;
  std::shared_ptr<Menu> submenu;
  Menu* menu = nullptr;  // the menu holding it
};

class Menu : public Object {
 public:
  explicit Menu(std::string title) : title(std::move(title)) {}
  static std::shared_ptr<Menu> make(std::string title) { return std::make_shared<Menu>(std::move(title)); }
  std::string class_name() const override { return "NSMenu"; }

  std::string title;
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  size_t count() const { return items_.size(); }
  void add_item(std::shared_ptr<MenuItem> item);
  // At `index`, at most the count. An item held by another menu leaves it first.
  void insert_item(std::shared_ptr<MenuItem> item, size_t index);
  std::shared_ptr<MenuItem> remove_item_at(size_t index);
  std::optional<size_t> index_of_item(const MenuItem& item) const;
  // Enables each item as a menu about to open does: an item without an action is greyed,
  // one whose target answers "validateMenuItem:" takes its answer, a submenu's holder is
  // enabled, an action nobody answers is greyed.
  void update();
  // Sends the item's action to its target (or the first responder), the item as sender.
  bool perform_action_for_item_at(size_t index);
  // A key press with that key equivalent and mask: the first enabled system item that has
  // it, in this menu and its submenus depth first, performs its action. False when none did.
  bool perform_key_equivalent(std::string_view key, uint64_t mask);

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
};

// The window: close, zoom and miniaturise go to `perform`, set by the window glue.
class Window : public Object {
 public:
  std::string class_name() const override { return "NSWindow"; }
  std::optional<bool> send(std::string_view selector, Object* arg) override;

  std::string content_view_class;  // the class of its content view
  uint64_t style_mask = 0;
  // The system's title-bar views; none where the system draws no buttons (Linux).
  std::optional<TitleBarViews> title_bar;
  std::function<void(std::string_view selector)> perform;

 protected:
  bool answers(std::string_view selector) const override;
};

// An Apple event with a list of file URLs as its direct object.
struct AppleEvent {
  uint32_t event_class = 0;  // 'aevt'
  uint32_t event_id = 0;     // 'odoc'
  int64_t return_id = -1;
  int64_t transaction_id = 0;
  std::vector<std::string> file_urls;  // at positions 1, 2, 3 … of the list
};

inline constexpr uint32_t four_char(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

class Application : public Object {
 public:
  static Application& shared();
  std::string class_name() const override { return "NSApplication"; }
  std::optional<bool> send(std::string_view selector, Object* arg) override;

  std::shared_ptr<Menu> main_menu;
  std::weak_ptr<Menu> help_menu;
  std::weak_ptr<Menu> windows_menu;
  std::vector<std::shared_ptr<Window>> windows;
  std::optional<std::string> appearance;  // none: follow the system

  // "activateIgnoringOtherApps:" dispatches through this slot, which can be replaced.
  using Activate = void (*)(Application&, bool ignoring_other_apps);
  static void system_activate(Application& app, bool ignoring_other_apps);
  Activate activate_impl = &system_activate;
  void activate_ignoring_other_apps(bool flag) { activate_impl(*this, flag); }
  std::optional<bool> last_activation;  // the flag the system's activation last received

  // What "terminate:" and the open-documents event do; set by the window glue.
  std::function<void()> on_terminate;
  std::function<void(std::vector<std::string> file_urls)> on_open_documents;
  uint32_t about_panels = 0;  // "orderFrontStandardAboutPanel:" calls
  bool terminated = false;

  // Sends the event to this process: nothing on success, else the error's description.
  std::optional<std::string> send_event(const AppleEvent& event);

  // Sends `action` to `target` when it answers, else to the first window, else to the
  // application; false when nobody answers it.
  bool send_action(std::string_view action, Object* target, Object* sender);
  // Who would receive `action` for that target.
  Object* receiver(std::string_view action, Object* target);

  // Forgets every window, menu and handler (a fresh start, for tests).
  void reset();

 protected:
  bool answers(std::string_view selector) const override;
};

class Pasteboard {
 public:
  static Pasteboard& general();
  // The plain text on the pasteboard: the source's when one is set (the window's
  // clipboard), else the text last set.
  std::optional<std::string> string_for_type() const;
  void set_string(std::optional<std::string> text) { text_ = std::move(text); }
  void set_source(std::function<std::optional<std::string>()> source) { source_ = std::move(source); }

 private:
  std::optional<std::string> text_;
  std::function<std::optional<std::string>()> source_;
};

class UserDefaults {
 public:
  using Value = std::variant<std::string, bool>;
  static UserDefaults& standard();
  void set(std::string key, Value value) { values_[std::move(key)] = std::move(value); }
  void remove(const std::string& key) { values_.erase(key); }
  const Value* object(const std::string& key) const;
  void clear() { values_.clear(); }

 private:
  std::map<std::string, Value> values_;
};

}  // namespace vask_mac::native
