// The Cut tab's piece list (where each artwork item's cut lines come from, its cut file, the
// note the last cut work left for it) and the toolbar's cut progress.
#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/cut_section.hpp"
#include "gui/theme/theme.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/dropdown.hpp"
#include "vask/ui/layout.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
using corvel_core::layout::CutSource;

void App::cut_pieces(tk::Ui& ui) {
  std::map<size_t, std::string> notes;
  if (const auto* w = std::get_if<cut::Worked>(&cut.worked)) notes = w->notes;
  bool changed = false;
  cut_section(ui, "cut-pieces", "Pieces", true, [&](tk::Ui& body) {
    const vask_theme::Tokens t = vask_theme::Tokens::current();
    for (size_t i = 0; i < layout.items.size(); ++i) {
      corvel_core::layout::JobItem& item = layout.items[i];
      const std::string name = file_name(item.source);
      body.id_scope(body.make_id(static_cast<int64_t>(i)), [&](tk::Ui& row) {
        theme::strong_label(row, name);
        const std::vector<CutSource> choices = cut::piece_choices(item);
        std::vector<std::string> texts;
        std::optional<size_t> current;
        const CutSource now = item.cut_source.value_or(CutSource::Traced);
        for (size_t k = 0; k < choices.size(); ++k) {
          texts.emplace_back(cut::kSourceLabels[static_cast<size_t>(choices[k])]);
          if (choices[k] == now) current = k;
        }
        const std::string shown(cut::kSourceLabels[static_cast<size_t>(now)]);
        vask_ui::layout::row(row, "Cuts on", [&](tk::Ui& control) {
          vask_ui::layout::named_control(control, "Cuts on (" + name + ")", [&](tk::Ui& named) {
            const auto [picked, response] = vask_ui::fields::dropdown_list(
                named, std::pair<std::string_view, int64_t>{"cut-source", static_cast<int64_t>(i)}, shown, texts,
                current, named.available_width());
            // A pick of the shown source counts too: the drop-down reports it, and the
            // sheet is placed again as after any pick.
            if (picked) {
              item.cut_source = choices[*picked];
              changed = true;
            }
            return response;
          });
          return 0;
        });
        row.horizontal([&](tk::Ui& line) {
          const float side = t.size[15];
          const tk::Rect at = line.allocate_space({side, side});
          vask_ui::actions::IconButtonSpec spec;
          spec.icon = "folder_open";
          spec.label = "Cut file for " + name + " (a DXF's CutContour layer)\u2026";
          spec.tooltip = "Choose a DXF whose CutContour layer cuts this piece";
          if (vask_ui::actions::icon_button_with_id(line, at, line.make_id("cut-file"), spec).clicked())
            cut_command = {"cut.piece_file", fmt::format(R"({{"item":{}}})", i)};
          theme::on_centre(line, at.center().y, [&](tk::Ui& area) {
            if (item.cut_file)
              tk::label(area, file_name(*item.cut_file));
            else
              theme::hint(area, "no cut file");
          });
        });
        if (auto it = notes.find(i); it != notes.end()) {
          // One label, the warning glyph its first character, as the cut inspector's
          // refusals are: assistive technology reads the glyph with the note.
          const tk::FontId font = row.style().font(tk::TextStyle::body());
          tk::LayoutJob job;
          job.append("\ue4e0", {font, vask_theme::to_toolkit(t.warning)});
          job.append("  " + it->second, {font, row.visuals().text_color()});
          theme::job_label(row, std::move(job));
        }
      });
    }
  });
  if (!changed) return;
  if (auto_nest) {
    renest();
  } else {
    place_unplaced();
  }
}

}  // namespace corvel_gui::app
