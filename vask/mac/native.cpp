/*
 * Models the menu, window and application message passing inside the process. A menu choice or key
 * press becomes a selector; Application::receiver picks the object for it, and that object's send
 * does the work. Answering and doing are separate steps: answers lists the selectors an object
 * takes, and routing and menu validation ask it before anything is sent. A key press validates the
 * menu first, so an item greyed at that moment doesn't fire through its chord.
 */
#include "vask/mac/native.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace vask_mac::native {
namespace {

// Set during static initialisation, which runs on the process's first thread.
std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};

// An object of a class made at run time: it answers its class's methods.
class Instance : public Object {
 public:
  // Keeps a reference, not a copy, so the Class must outlive the instance. One returned by
  // register_class does.
  explicit Instance(const Class& cls) : cls_(cls) {}
  std::string class_name() const override { return cls_.name; }
  std::optional<bool> send(std::string_view selector, Object* arg) override {
    // The first method listed under the selector runs; a later one with the same name is not
    // reached.
    for (const auto& [name, method] : cls_.methods)
      if (name == selector) return method(*this, arg);
    return std::nullopt;
  }

 protected:
  bool answers(std::string_view selector) const override {
    return std::any_of(cls_.methods.begin(), cls_.methods.end(), [&](const auto& m) { return m.first == selector; });
  }

 private:
  const Class& cls_;
};

struct ClassTable {
  std::mutex mu;
  std::vector<std::unique_ptr<Class>> classes;  // never removed: instances point at them
};

ClassTable& class_table() {
  static ClassTable t;
  return t;
}

}  // namespace

bool is_main_thread() { return std::this_thread::get_id() == main_thread.load(); }
// The last caller wins: the thread recorded before it no longer counts as the main one.
void set_main_thread() { main_thread.store(std::this_thread::get_id()); }

// The fallback for subclasses after their own cases. A selector that answers lists but no override
// handles still reports true, with nothing done.
std::optional<bool> Object::send(std::string_view selector, Object*) {
  if (answers(selector)) return true;
  return std::nullopt;
}

bool Object::responds_to(std::string_view selector) const { return answers(selector); }

const Class* class_named(std::string_view name) {
  ClassTable& t = class_table();
  std::lock_guard lock(t.mu);
  for (const auto& c : t.classes)
    if (c->name == name) return c.get();
  return nullptr;
}

const Class* register_class(Class cls) {
  ClassTable& t = class_table();
  std::lock_guard lock(t.mu);
  // Search and insertion share one lock, so two threads registering the same name get the same
  // Class. The later caller's methods are dropped.
  for (const auto& c : t.classes)
    if (c->name == cls.name) return c.get();
  // Each Class sits behind its own pointer, so growth of the vector doesn't move it under
  // instances that refer to it.
  t.classes.push_back(std::make_unique<Class>(std::move(cls)));
  return t.classes.back().get();
}

std::shared_ptr<Object> make_instance(const Class& cls) { return std::make_shared<Instance>(cls); }

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::string action, std::string key) {
  auto item = std::make_shared<MenuItem>();
  item->title = std::move(title);
  item->action = std::move(action);
  item->key_equivalent = std::move(key);
  // Without a key the mask stays 0.
  if (!item->key_equivalent.empty()) item->modifier_mask = kCommandMask;
  return item;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>();
  item->is_separator = true;
  item->enabled = false;
  return item;
}

void Menu::add_item(std::shared_ptr<MenuItem> item) { insert_item(std::move(item), items_.size()); }

void Menu::insert_item(std::shared_ptr<MenuItem> item, size_t index) {
  // The item's menu pointer names one holder only, so it must leave the old menu before the
  // pointer is overwritten.
  if (item->menu && item->menu != this)
    if (const auto at = item->menu->index_of_item(*item)) item->menu->remove_item_at(*at);
  item->menu = this;
  // An index past the end appends: 9 in a menu of three items becomes 3.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

std::shared_ptr<MenuItem> Menu::remove_item_at(size_t index) {
  if (index >= items_.size()) return nullptr;
  // This copy keeps the item alive across the erase, so it can be handed back to the caller.
  auto item = items_[index];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  item->menu = nullptr;
  return item;
}

// Compares addresses, not titles or actions, so two items that look alike stay distinct.
std::optional<size_t> Menu::index_of_item(const MenuItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return i;
  return std::nullopt;
}

void Menu::update() {
  Application& app = Application::shared();
  for (const auto& item : items_) {
    if (item->is_separator) continue;
    // A submenu's holder is settled before the empty-action test, which would otherwise grey it.
    if (item->submenu) {
      item->enabled = true;
      continue;
    }
    if (item->action.empty()) {
      item->enabled = false;
      continue;
    }
    // An expired target locks to null and is then treated like no target: the action goes to the
    // front window or the application.
    const auto target = item->target.lock();
    Object* to = app.receiver(item->action, target.get());
    if (!to) {
      item->enabled = false;
      continue;
    }
    // A receiver without a validation method counts as willing. The item itself is the argument,
    // so the method can look at its tag or action.
    item->enabled = to->responds_to("validateMenuItem:") ? to->send("validateMenuItem:", item.get()).value_or(false) : true;
  }
}

// Doesn't look at the enabled flag; perform_key_equivalent tests it before calling here.
bool Menu::perform_action_for_item_at(size_t index) {
  if (index >= items_.size()) return false;
  const auto item = items_[index];  // the action may rebuild the menus
  if (item->action.empty()) return false;
  // The lock holds the target alive until its method has returned.
  const auto target = item->target.lock();
  return Application::shared().send_action(item->action, target.get(), item.get());
}

bool Menu::perform_key_equivalent(std::string_view key, uint64_t mask) {
  // Refreshes this menu only; each submenu refreshes itself when the search enters it.
  update();
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto item = items_[i];  // the action may rebuild the menus
    if (item->submenu) {
      if (item->submenu->perform_key_equivalent(key, mask)) return true;
      continue;
    }
    if (item->is_separator || item->action == "menuPicked:" || item->key_equivalent.empty()) continue;
    // The mask must match exactly: an item with Command alone, 0x100000, ignores a press with
    // Command and Shift, 0x120000.
    if (item->key_equivalent != key || item->modifier_mask != mask || !item->enabled) continue;
    // The first match ends the search, even when its action finds no receiver and this returns
    // false.
    return perform_action_for_item_at(i);
  }
  return false;
}

std::optional<bool> Window::send(std::string_view selector, Object* arg) {
  if (!answers(selector)) return Object::send(selector, arg);
  if (perform) perform(selector);
  return true;
}

bool Window::answers(std::string_view selector) const {
  return selector == "performClose:" || selector == "performZoom:" || selector == "performMiniaturize:";
}

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::system_activate(Application& app, bool ignoring_other_apps) {
  app.last_activation = ignoring_other_apps;
}

std::optional<bool> Application::send(std::string_view selector, Object* arg) {
  if (selector == "terminate:") {
    // Set before the handler runs, so code called from it already sees the flag.
    terminated = true;
    if (on_terminate) on_terminate();
    return true;
  }
  if (selector == "orderFrontStandardAboutPanel:") {
    ++about_panels;
    return true;
  }
  return Object::send(selector, arg);
}

// Must list the same selectors as send above. One missing here is never routed to the application;
// one missing there reports success without doing anything.
bool Application::answers(std::string_view selector) const {
  return selector == "terminate:" || selector == "orderFrontStandardAboutPanel:";
}

std::optional<std::string> Application::send_event(const AppleEvent& event) {
  // Without a handler the event goes unanswered, as it does on macOS (errAEEventNotHandled).
  if (event.event_class != four_char("aevt") || event.event_id != four_char("odoc") || !on_open_documents)
    return "The operation couldn\u2019t be completed. (OSStatus error -1708.)";
  on_open_documents(event.file_urls);
  return std::nullopt;
}

Object* Application::receiver(std::string_view action, Object* target) {
  // An explicit target is final: if it doesn't answer, the action fails instead of moving on to
  // the window.
  if (target) return target->responds_to(action) ? target : nullptr;
  // Only the first window in the list is asked.
  if (!windows.empty() && windows.front()->responds_to(action)) return windows.front().get();
  if (responds_to(action)) return this;
  return nullptr;
}

bool Application::send_action(std::string_view action, Object* target, Object* sender) {
  Object* to = receiver(action, target);
  if (!to) return false;
  // The method's own answer is dropped; true from here means that a receiver was found, not that
  // it agreed.
  to->send(action, sender);
  return true;
}

// The activation slot, activate_impl, is deliberately not among the fields cleared here.
void Application::reset() {
  main_menu.reset();
  help_menu.reset();
  windows_menu.reset();
  windows.clear();
  appearance.reset();
  last_activation.reset();  // a replaced activation lasts for the process
  on_terminate = nullptr;
  on_open_documents = nullptr;
  about_panels = 0;
  terminated = false;
}

Pasteboard& Pasteboard::general() {
  static Pasteboard p;
  return p;
}

// A source that is set wins even when it returns nothing; the stored text is not a second choice.
std::optional<std::string> Pasteboard::string_for_type() const { return source_ ? source_() : text_; }

UserDefaults& UserDefaults::standard() {
  static UserDefaults d;
  return d;
}

// Null means that the key is unset. The pointer lasts until that key is removed or the defaults
// are cleared, and a later set of the same key changes the value it points at.
const UserDefaults::Value* UserDefaults::object(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace vask_mac::native
