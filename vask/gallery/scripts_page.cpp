// The scripts page: a label and a text field in each script the installed fonts cover, with
// a character no font has, for people, screenshots and scripts.
#include <memory>
#include <string>
#include <vector>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_gallery {

using namespace vask_toolkit;

namespace {

struct Sample {
  const char* script;
  const char* text;
};
constexpr Sample kSamples[] = {
    {"Latin", "Crème brûlée, Ångström, café"},
    {"CJK", "中文 日本語 한국어"},
    {"Hebrew", "שלום עולם"},
    {"Arabic", "مرحبا بالعالم"},
    {"Thai", "สวัสดีชาวโลก"},
    {"Devanagari", "नमस्ते दुनिया"},
    {"Emoji", "😀 👍 👍\U0001F3FD"},
    {"No font", "a \U0010FFFD b"},
};

struct ScriptsPage {
  std::vector<std::string> fields;
  std::string hinted;  // empty: its hint shows
};

void page(Context& ctx, ScriptsPage& st) {
  if (st.fields.empty())
    for (const Sample& s : kSamples) st.fields.emplace_back(s.text);
  CentralPanel().show(ctx, [&](Ui& ui) {
    heading(ui, "Scripts");
    for (size_t i = 0; i < st.fields.size(); ++i) {
      ui.horizontal([&](Ui& row) {
        label(row, std::string(kSamples[i].script) + ": " + kSamples[i].text);
        text_edit_singleline(row, st.fields[i], {}, Id::from("gallery script").with(i), kSamples[i].script);
      });
    }
    ui.horizontal([&](Ui& row) {
      label(row, "Hint:");
      text_edit_singleline(row, st.hinted, "ابحث هنا", Id::from("gallery script hint"), "Hint");
    });
  });
}

}  // namespace

PageUi make_scripts_page() {
  auto st = std::make_shared<ScriptsPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
