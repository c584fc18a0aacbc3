#include "vask/ui/ui_text.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vask_ui::ui_text {
namespace {

TEST(UiText, TableIsStrictlySortedWithItsGroups) {
  const auto all = entries();
  ASSERT_EQ(all.size(), 89u);
  std::map<std::string_view, int> groups;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(all[i - 1].id, all[i].id) << all[i].id;
    }
    const std::string_view id = all[i].id;
    const size_t dot = id.find('.');
    ASSERT_NE(dot, std::string_view::npos) << id;
    ++groups[id.substr(0, dot)];
    for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '.' || c == '_') << id;
    EXPECT_EQ(tr_by_id(id), all[i].text) << id;  // every entry is found by the search
  }
  EXPECT_EQ(groups, (std::map<std::string_view, int>{
                        {"commands", 2}, {"prefs", 6}, {"report", 7}, {"search", 4}, {"shortcuts", 14}, {"ui", 56}}));
}

TEST(UiText, LookupIsExactElseTheIdItself) {
  const struct {
    std::string_view id, text;
  } cases[] = {
      {"ui.ok", "OK"},
      {"ui.hide", "Hide {name}"},
      {"ui.hid", "ui.hid"},     // a prefix is no match
      {"ui.okay", "ui.okay"},   // nor a longer id
      {"", ""},
      {"UI.OK", "UI.OK"},
      {"search.no_match", "No command matches \u201c{query}\u201d."},
      {"commands.persons_own", "Only you"},  // the first entry
      {"ui.working", "{name}, working {percent} percent"},  // the last
      {"\xff", "\xff"},  // above every id in byte order
  };
  for (const auto& c : cases) EXPECT_EQ(tr_by_id(c.id), c.text) << c.id;
  const std::string own = "zz.unknown";
  EXPECT_EQ(tr_by_id(own).data(), own.data());  // the caller's own text comes back
}

TEST(UiText, Interpolate) {
  const struct {
    std::string_view templ;
    std::vector<Pair> pairs;
    std::string out;
  } cases[] = {
      {"{count} more", {{"count", "3"}}, "3 more"},
      {tr_by_id("shortcuts.conflict"), {{"key", "K"}}, "K runs {commands}. Give one of them another key."},
      {"Close {name", {{"name", "x"}}, "Close {name"},        // an unclosed tail stays
      {"a {} b", {{"", "E"}}, "a E b"},                        // the empty name
      {"a {{x} b", {{"{x", "Y"}, {"x", "N"}}, "a Y b"},        // a name may hold "{"
      {"{name}", {{"name", "{name}"}}, "{name}"},               // values are not expanded again
      {"{n}{n}", {{"n", "1"}, {"n", "2"}}, "11"},               // the first pair wins
      {"{x} and }{", {}, "{x} and }{"},
      {"", {{"x", "1"}}, ""},
      {"no braces", {{"x", "1"}}, "no braces"},
      {"\u201c{query}\u201d", {{"query", "q\u00b7"}}, "\u201cq\u00b7\u201d"},
  };
  for (const auto& c : cases) EXPECT_EQ(interpolate(c.templ, c.pairs), c.out) << c.templ;
}

}  // namespace
}  // namespace vask_ui::ui_text
