// The preferences page: the framework's preferences window over the shared schema and a
// product page of every control, with a facts-only page, the Privacy page, the Updates page
// with facts of a program that has not checked yet and the Shortcuts page over the demo's
// commands.
#include <string>
#include <utility>
#include <vector>

#include "vask/commands/registry.hpp"
#include "vask/gallery/demo.hpp"
#include "vask/gallery/pages.hpp"
#include "vask/product/prefs.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/update_facts.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
namespace pk = vask_product::prefs;
namespace prefs = vask_ui::prefs;

namespace {

// Sets up a preferences schema with its values, facts and commands once, then hands them to the
// preferences window on each frame. The window reports what happened in its response, and the page
// turns that into one line of text. The open flag, the chosen page and the values live in the
// page's state, so they carry over between frames.
pk::Field field(std::string key, std::string label, std::string section, pk::Kind kind, pk::Value def,
                pk::Control control = pk::Control::Switch) {
  pk::Field f;
  // The page id is the part of the key before the first dot: "printer.name" gives "printer". A key
  // without a dot would be its own page id. This has to come before the key is moved from on the
  // next line.
  f.page = key.substr(0, key.find('.'));
  f.key = std::move(key);
  f.label = std::move(label);
  f.section = std::move(section);
  f.kind = std::move(kind);
  f.default_value = std::move(def);
  f.control = control;
  return f;
}

// Starts from the shared schema and adds two pages. Each field added here has a key starting with
// "printer.", which ties it to that page; "hotfolder" gets no fields, and page() supplies its rows
// and buttons as facts under the same id.
pk::Schema make_schema() {
  pk::Schema s = pk::shared({"tavelon", "tavelon-process-light", "tavelon-process-dark"});
  s.add_page({"printer", "Printer", "printer", "The printer, its speed and its passes.", {"device"}, pk::Group::Work});
  s.add_page({"hotfolder", "Hot folders", "folder", "Folders whose files print by themselves.", {}, pk::Group::Work});
  s.add_field(field("printer.name", "Name", "Printer", pk::kind::Text{40}, std::string("Studio printer")));
  s.add_field(field("printer.passes", "Passes", "Printer",
                    pk::kind::Choice{{{"4", "4"}, {"6", "6"}, {"8", "8"}}}, std::string("6"), pk::Control::Segmented));
  // Each choice pairs a stored value with its label, and the default names the stored value:
  // "normal", not "Normal".
  s.add_field(field("printer.quality", "Quality", "Printer",
                    pk::kind::Choice{{{"draft", "Draft"}, {"normal", "Normal"}, {"fine", "Fine"}}},
                    std::string("normal")));
  s.add_field(field("printer.bidirectional", "Print both ways", "Printer", pk::kind::Bool{}, true));
  s.add_field(field("printer.copies", "Copies", "Output", pk::kind::Int{1, 99, 1, ""}, int64_t{1}));
  s.add_field(field("printer.margin", "Margin", "Output", pk::kind::Number{0, 50, 0.5, " mm", 1}, 5.0));
  pk::Field ink = field("printer.ink", "Ink limit", "Output", pk::kind::Number{50, 100, 1, " %", 0}, 85.0,
                        pk::Control::Slider);
  // field() has no parameter for this flag, so it is set on a local field before the schema takes
  // it.
  ink.on_release = true;
  s.add_field(ink);
  s.add_field(field("printer.preview", "Show a preview first", "Output", pk::kind::Bool{}, false, pk::Control::Check));
  return s;
}

// The order of the members matters, because their initializers run from top to bottom: values
// reads schema, and commands reads demo. The command rows are taken once at construction, from a
// Demo that belongs to this page and not to the gallery.
struct PrefsPage {
  pk::Schema schema = make_schema();
  prefs::PrefsState state;
  pk::Values values = schema.defaults();
  std::vector<std::pair<std::string_view, std::string_view>> rows{{"Watching", "2 folders"}, {"Printed today", "14"}};
  std::vector<prefs::PageButton> buttons{{"hot.stop", "Stop watching", "Stops every hot folder.", true, 0},
                                         {"hot.start", "Start", "They already run.", false, 1}};
  vask_ui::sheets::UpdateFacts updates;
  Demo demo;
  std::vector<vask_commands::registry::Row> commands = demo.registry().rows(demo.state, demo.keymap());
  std::string last;
};

void page(Context& ctx, PrefsPage& st) {
  const prefs::PageFacts facts{"hotfolder", "Folders", st.rows, "Files dropped into a watched folder print at once.",
                               st.buttons, "Watching", uint8_t{3}};
  // The host is built anew each frame and holds the address of the local facts, so facts must be
  // declared first and live until preferences() returns.
  const prefs::PrefsHost host{.schema = st.schema,
                              .commands = st.commands,
                              .facts = {&facts, 1},
                              .updates = &st.updates,
                              .words = {"Tavelon", "RIP", "jobs"}};
  // The panel runs before preferences(), so a click on the button opens the window in the same
  // frame. The line of text below it shows what an earlier frame reported.
  CentralPanel().show(ctx, [&](Ui& ui) {
    heading(ui, "Preferences window");
    if (button(ui, "Open preferences").clicked()) st.state.open = true;
    label(ui, st.last.empty() ? std::string("Nothing changed yet.") : "Last: " + st.last);
  });
  const prefs::PrefsResponse r = prefs::preferences(ctx, st.state, st.values, host);
  // A frame without changes keeps the old text. Otherwise the keys are joined with commas:
  // "printer.name" and "printer.copies" give "printer.name, printer.copies".
  if (!r.changed.empty()) {
    st.last.clear();
    for (const std::string& k : r.changed) st.last += (st.last.empty() ? "" : ", ") + k;
  }
  // These two come after the changed keys and overwrite them, so if several things are reported in
  // one frame, the update check wins, then the button.
  if (r.facts_button) st.last = "pressed " + *r.facts_button;
  if (r.action == prefs::PageAction::CheckUpdates) st.last = "asked for an update check";
}

}  // namespace

PageUi make_prefs_page() {
  auto st = std::make_shared<PrefsPage>();
  // The window starts open on the printer page, so it can be seen without a click. The id has to
  // match one added in make_schema().
  st->state.open = true;
  st->state.page = "printer";
  st->updates.current_version = "0.3.0";
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
