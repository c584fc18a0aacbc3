// vask/gallery/pages.hpp: the gallery's pages.
//
//   PageEntry  a page's name and how to make it: make() returns the page's UI, a function
//              that keeps the page's own state in what it captured
//   page_table the pages in the order the page bar shows them (a new page is one entry)
//   Gallery    the page bar, the chosen page, and the window around them; it owns the
//              demo application (demo.hpp), which pages find under demo_key in the
//              context's temporary data
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vask/toolkit/context.hpp"

namespace vask_gallery {

class Demo;
vask_toolkit::Id demo_key();

using PageUi = std::function<void(vask_toolkit::Context&)>;

struct PageEntry {
  std::string_view name;
  PageUi (*make)();
};

const std::vector<PageEntry>& page_table();

// Pages
PageUi make_toolkit_page();
PageUi make_forms_page();
PageUi make_controls_page();
PageUi make_theme_picker_page();
PageUi make_commands_page();
PageUi make_menu_page();
PageUi make_app_bar_page();
PageUi make_prefs_page();
PageUi make_scripts_page();

class Gallery {
 public:
  Gallery();
  // Shows the page named `name` (ASCII case ignored); false when there is none.
  bool select(std::string_view name);
  std::string_view current() const;
  void ui(vask_toolkit::Context& ctx);
  Demo& demo() { return *demo_; }

 private:
  std::shared_ptr<Demo> demo_;
  std::vector<PageUi> pages_;
  size_t current_ = 0;
  bool pair_applied_ = false;
};

}  // namespace vask_gallery
