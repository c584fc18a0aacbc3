// The printer-setup sheet and the calibration wizard sheet, as the frame draws them, and what
// the App does with their answers.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/charts/chart.hpp"
#include "core/charts/render.hpp"
#include "core/charts/templates.hpp"
#include "core/cutter/wizard/wizard.hpp"
#include "core/jobs/names.hpp"
#include "core/packs/overrides.hpp"
#include "core/wizard/answers.hpp"
#include "gui/app/app.hpp"
#include "gui/panels/display.hpp"
#include "gui/theme/sheet.hpp"
#include "gui/theme/theme.hpp"
#include "gui/kit/icons.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/tooltip.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using corvel_core::wizard::Answer;
using setup::WizardMessage;

namespace {

vask_theme::Color tone(tk::Color c) { return {c.r, c.g, c.b, c.a}; }

// Bytes that aren't UTF-8 are replaced, so the text can differ from the path it was made from.
std::string lossy(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// With no user folder, or with overrides that can't be read, the pack counts as having no answers
// yet, and the sheet still opens. apply_answer calls load_in itself instead, so that a failed read
// stops the save and doesn't replace the stored answers with an empty set.
corvel_core::packs::Overrides overrides_or_empty(const std::optional<fs::path>& folder, const fs::path& printer) {
  if (!folder) return {};
  try {
    return corvel_core::packs::Overrides::load_in(*folder, printer);
  } catch (const std::exception&) {
    return {};
  }
}

// The icon font's character of an icon, as UTF-8.
std::string glyph_of(std::string_view id) {
  // Stays empty when the icon resolves to something other than a font glyph; the message it stands
  // before is then shown without one.
  std::string out;
  const vask_look::icons::Resolved r = kit::ICONS.resolve(id);
  if (const auto* g = std::get_if<vask_look::icons::Glyph>(&r.kind))
    vask_base::append_utf8(out, static_cast<char32_t>(g->codepoint));
  return out;
}

tk::LayoutJob coloured(std::string text, float size, std::string family, tk::Color ink) {
  return tk::LayoutJob::single(std::move(text), {tk::FontId{size, std::move(family)}, ink});
}

// Writes one printer chart whole into `folder`: the PRN through its part file, the notes and
// templates replaced atomically, so PrintExp never sees a half-written file.
setup::ChartSaved write_chart(const corvel_core::pipeline::Engine& eng, const std::string& name, const fs::path& folder) {
  // mkdir's own reason: the library says "Not a directory" for a file named charts.
  if (const int err = vask_base::make_folders(folder))
    throw vask_base::Error({"creating " + lossy(folder), vask_base::io_error(err)});
  // From here on a failure throws out of the task, and take_chart_save shows its text. Files
  // already written by then stay in the folder.
  const corvel_core::charts::Chart chart = corvel_core::charts::by_name(name, eng.printer(), eng.shaper());
  const fs::path prn = folder / (name + ".prn");
  corvel_core::charts::render_file(chart, eng.printer(), eng.media().screen, prn);
  // The same note goes back in the result, so the wizard can show it without reading the file.
  vask_product::write_atomic(folder / (name + ".txt"), chart.note);
  // Two of the charts get a companion file for the measuring that follows the print. It is built
  // from the same chart object, so its patches match those in the PRN.
  if (name == "linearization")
    vask_product::write_atomic(folder / "linearization-measurements.csv",
                               corvel_core::charts::linearization_template_text(chart));
  if (name == "icc-target")
    vask_product::write_atomic(folder / "icc-target.ti1",
                               corvel_core::charts::cgats_text(chart, corvel_core::jobs::now_utc()));
  // The name travels with the result so that take_chart_save can tell whether the wizard still
  // shows a step of this chart.
  return {name, prn, chart.note};
}

}  // namespace

void App::setup_dialog(tk::Context& ctx) {
  // The state leaves the member while the sheet is drawn and goes back at the end only if the
  // sheet stays open. Code called in between finds setup empty. The caller must have checked that
  // it holds a state.
  setup::SetupState s = std::move(*setup);
  setup.reset();
  // A folder dialog may answer long after the frame that opened it, so its answer waits in a
  // member and is taken up here. It is taken again after drawing, for a dialog that answers at
  // once.
  if (picked_out_dir) s.out_dir = *std::exchange(picked_out_dir, std::nullopt);
  // The buttons only set these flags. The work is done after the sheet is drawn, so the packs and
  // paths don't change under the drawing code.
  bool use = false, calibrate = false, close = false;
  const theme::Palette pal = theme::current();

  theme::SheetContent content;
  content.body = [&](tk::Ui& ui) {
    theme::job_label(ui, coloured("Choose your printer, where jobs go, and the film you print on. You can change these "
                                  "any time.",
                                  12.5f, "Proportional", pal.muted));
    ui.add_space(6);
    theme::caption(ui, "Printer");
    if (s.packs.empty()) {
      theme::job_label(ui, coloured("No printer packs found next to the program.", 12.5f, "Proportional", pal.error_ink));
    }
    for (size_t i = 0; i < s.packs.size(); ++i) {
      const corvel_core::packs::Pack& pack = s.packs[i];
      // Worked out again on each frame, so the count follows answers saved since the last one.
      const size_t open = pack.pending(overrides_or_empty(user_folder, pack.printer_path)).size();
      const bool chosen = i == s.pack_row;
      // The row number is part of the id, so two packs of the same model don't share one.
      ui.id_scope(ui.make_id("setup-pack").with(static_cast<int64_t>(i)), [&](tk::Ui& in) {
        const tk::Response r = theme::card(in, chosen, [&](tk::Ui& c) {
          // The model, the example chip and the count against the right edge, each going
          // on in a new line when the card's width has no room left for it.
          const float room = std::max(c.available_width(), 0.0f);
          const float gap = c.style().spacing.item_spacing.x;
          const std::string count = open > 0 ? fmt::format("{} to calibrate", open) : std::string("Calibrated");
          const float count_w = vask_ui::swatches::tone_chip_width(ctx, count);
          const float example_w = vask_ui::swatches::tone_chip_width(ctx, "Example");
          bool example = pack.manifest.example, counted = false;
          float used = 0;  // of the line, with the gap after its items; none on a new line
          // An empty line takes an item of whatever width. Without that, a chip wider than the
          // card would fit nowhere and the loop below would not end.
          const auto fits = [&](float w) { return used == 0 || used + w <= room; };
          // Places what still fits and leaves the rest for the next line. With room 200, gap 8 and
          // a model 120 wide, used is 128; a 60 wide Example chip fits and makes it 196; an 80
          // wide count would need 276 and waits.
          const auto put = [&](tk::Ui& line) {
            if (example && fits(example_w)) {
              vask_ui::swatches::tone_chip(line, "Example", tone(pal.muted));
              used += example_w + gap;
              example = false;
            }
            // The count waits while the example chip is still unplaced, so the chips keep their
            // order over the lines.
            if (example || !fits(count_w)) return;
            // The space pushes the count to the right edge. It is held at zero for a chip that
            // only just fits or is wider than the line.
            line.add_space(std::max(room - used - count_w - gap, 0.0f));
            vask_ui::swatches::tone_chip(line, count, tone(open > 0 ? pal.warning : pal.success));
            counted = true;
          };
          c.horizontal([&](tk::Ui& line) {
            used = theme::strong_label(line, pack.manifest.model).rect.width() + gap;
            put(line);
          });
          // A fresh line places at least one of the two chips, so this runs twice at the most.
          while (!counted) {
            used = 0;
            c.horizontal(put);
          }
          if (!pack.manifest.notes.empty())
            theme::job_label(c, coloured(pack.manifest.notes, 11, "Proportional", pal.muted));
        });
        // To a screen reader the cards are radio buttons, the chosen one checked.
        theme::name(r, tk::Role::RadioButton, pack.manifest.model, chosen);
        if (r.clicked()) {
          s.pack_row = i;
          // The row counts within one pack's films, so it means nothing in another pack's list and
          // starts again at the first.
          s.media_row = 0;
        }
      });
    }
    ui.add_space(4);
    theme::row(ui, "Output folder", [&](tk::Ui& c) {
      c.horizontal([&](tk::Ui& line) {
        constexpr float kButton = 28;
        // The text on the button's centre line, as the row's label is.
        theme::on_centre(line, line.cursor().y + kButton / 2, [&](tk::Ui& at) {
          // The path is shortened to keep the row on one line; the whole of it is on hover.
          const tk::Response shown = tk::label(at, panels::short_path(fs::path(s.out_dir), 46));
          (void)vask_ui::container::backing_on_hover_text(shown, lossy(fs::path(s.out_dir)));
        });
        if (theme::kit_icon_button(line, "folder_open", "Choose the output folder", "", std::nullopt, kButton).clicked()) {
          kit::FileQuestion q;
          q.title = "Choose the output folder";
          q.start_dir = fs::path(s.out_dir);
          // Writes to the member and not to s, which is a local and may be gone when the dialog
          // answers.
          dialogs.ask(std::move(q), scripted(), [this](const fs::path& p) { picked_out_dir = p.native(); });
        }
      });
      return 0;
    });
    theme::caption(ui, "Use the folder PrintExp loads jobs from (a share on the printer PC works).");
    if (s.pack_row < s.packs.size()) {
      const auto& media = s.packs[s.pack_row].media_paths;
      std::vector<std::string> names;
      for (const fs::path& m : media) names.push_back(panels::config_name(m, stem(m), true));
      // A row past the end, as with a pack that has no films, shows an empty text and no
      // selection.
      const std::string shown = s.media_row < names.size() ? names[s.media_row] : std::string();
      theme::row(ui, "Media", [&](tk::Ui& c) {
        const auto picked =
            theme::dropdown(c, c.make_id("setup-media"), "Media", shown, names, 280,
                            s.media_row < names.size() ? std::optional(s.media_row) : std::nullopt);
        if (picked) s.media_row = *picked;
        return 0;
      });
    }
  };
  content.footer_right = [&](tk::Ui& ui) {
    // The first run offers no Cancel, and its sheet is of the required mode, since there is no
    // earlier printer to go back to.
    if (!s.first_run && theme::button(ui, "Cancel", "close").clicked()) close = true;
    if (theme::button(ui, "Use it and calibrate", "printer").clicked() && !s.packs.empty()) {
      // Calibrating implies using the printer and closing this sheet; the wizard opens in its
      // place further down.
      use = calibrate = close = true;
    }
    if (theme::primary_button(ui, "Use this printer", "check_circle", !s.packs.empty()).clicked()) use = close = true;
  };
  // The sheet reports its own dismissal, which counts the same as Cancel.
  if (theme::sheet(ctx, "setup", "printer", "Printer setup",
                   s.first_run ? theme::SheetMode::required : theme::SheetMode::dismissable, 2.5f, content))
    close = true;
  if (picked_out_dir) s.out_dir = *std::exchange(picked_out_dir, std::nullopt);

  if (use && s.pack_row < s.packs.size()) {
    const corvel_core::packs::Pack& pack = s.packs[s.pack_row];
    // The load calls below take no arguments, so the chosen paths have to be in the members before
    // them.
    printer_path = pack.printer_path;
    if (s.media_row < pack.media_paths.size()) media_path = pack.media_paths[s.media_row];
    out_dir = fs::path(s.out_dir);
    job_facts.clear(ctx);  // read again from the chosen folder's sidecars
    load_printer();
    load_media();
    refresh_pending();
    // Dated a minute back so that the last read of the queue counts as old, and the new folder's
    // jobs don't have to wait for the next regular read.
    queue_read_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
    status = "Printer: " + pack.manifest.model;
  }
  if (!close) {
    // Still open: the half-made choices go back for the next frame. On closing they are dropped
    // with the local.
    setup = std::move(s);
    return;
  }
  if (calibrate) {
    setup::WizardState w;
    // Comes after the loads above, so the steps are those of the printer and film just chosen.
    reload_steps(w);
    wizard = std::move(w);
  }
}

void App::wizard_dialog(tk::Context& ctx) {
  // Taken out of the member for the time of the drawing, as in setup_dialog. The caller must have
  // checked that the wizard is open.
  setup::WizardState w = std::move(*wizard);
  wizard.reset();
  // The measurement dialog answers through a member too, read before and after the drawing.
  if (picked_measurement) w.file = *std::exchange(picked_measurement, std::nullopt);
  const std::string title = printer && !printer->name.empty() ? "Calibrate " + printer->name : "Calibrate";
  std::vector<std::pair<std::string, tk::Color>> channels;
  // Without a printer the list stays empty, and the rows of an ordering step then show their
  // labels alone.
  if (printer)
    for (const auto& c : printer->channels) {
      const auto rgb = c.rgb();
      channels.emplace_back(c.name, tk::Color::premultiplied(rgb[0], rgb[1], rgb[2], 255));
    }
  // A copy, so the whole sheet shows one step even if w changes. It stays empty when current is
  // past the last step, which is how the finished page is chosen.
  std::optional<corvel_core::wizard::Step> step;
  if (w.current < w.steps.size()) step = w.steps[w.current];
  bool close = false, skip = false, save_chart = false;
  std::optional<Answer> answer;
  const theme::Palette pal = theme::current();

  theme::SheetContent content;
  content.body = [&](tk::Ui& ui) {
    // One chip a step, then the done count; they go on in a new line where the body ends.
    const size_t chips = w.steps.size() + (w.done > 0 ? 1 : 0);
    const std::string done = fmt::format("{} done", w.done);
    const float room = ui.available_width();
    // One index runs through both loops: the outer one opens a line, the inner one fills it and
    // leaves i at the first chip that didn't fit.
    for (size_t i = 0; i < chips;) {
      ui.horizontal([&](tk::Ui& line) {
        const float gap = line.style().spacing.item_spacing.x;
        for (float used = 0; i < chips; ++i) {
          const bool step_chip = i < w.steps.size();
          const std::string& text = step_chip ? w.steps[i].tag : done;
          const float width = vask_ui::swatches::tone_chip_width(ctx, text);
          // The first chip of a line is placed even if it is too wide, so each line moves i on and
          // the loop ends. With room 300, gap 8 and chips 100 wide, two take 208; a third would
          // need 316 and starts the next line.
          if (used > 0 && used + gap + width > room) break;
          used += (used > 0 ? gap : 0) + width;
          if (!step_chip) {
            vask_ui::swatches::tone_chip(line, text, tone(pal.success));
            continue;
          }
          // Only the tag fits on a chip, so the step's title is on hover; the accent marks the
          // current one.
          const tk::Response chip = vask_ui::swatches::tone_chip(line, text, tone(i == w.current ? pal.accent : pal.faint));
          (void)vask_ui::container::backing_on_hover_text(chip, w.steps[i].title);
        }
      });
    }
    ui.add_space(4);
    if (!step) {
      theme::strong_label(ui, "Every calibration item is verified.");
      theme::job_label(ui, coloured("Your answers are saved for this computer. Run setup again to calibrate another "
                                    "printer or film.",
                                    12.5f, "Proportional", pal.muted));
      return;
    }
    theme::job_label(ui, coloured(fmt::format("{}  {}", step->tag, step->title), 14.5f, "ui-semibold", pal.text));
    tk::label(ui, step->text);
    ui.add_space(4);
    if (step->chart) {
      ui.horizontal([&](tk::Ui& line) {
        if (theme::button(line, fmt::format("Save the {} chart", *step->chart), "printer").clicked()) save_chart = true;
        // Set by take_chart_save once the files are written: the PRN's path and the chart's notes.
        if (w.after_file)
          theme::job_label(line, coloured(panels::short_path(fs::path(w.after_file->first), 40), 12.5f, "Proportional",
                                          pal.muted));
      });
      if (w.after_file) theme::hint(ui, w.after_file->second);
      ui.add_space(4);
    }
    if (std::holds_alternative<corvel_core::wizard::Order>(step->input)) {
      // The position in order is the stripe as printed, the value an index into the printer's
      // channels. Picking changes that one stripe's entry.
      for (size_t i = 0; i < w.order.size(); ++i) {
        const std::string label = setup::stripe_label(i + 1);
        theme::row(ui, label, [&](tk::Ui& c) {
          // An index beyond the channels would read past the list, so such a row shows only its
          // label.
          if (w.order[i] >= channels.size()) return 0;
          c.horizontal([&](tk::Ui& line) {
            theme::swatch(line, channels[w.order[i]].second, 10, 18);
            std::vector<std::string> names;
            for (const auto& ch : channels) names.push_back(ch.first);
            if (auto picked = theme::dropdown(line, line.id().with("order", static_cast<int64_t>(i)), label,
                                              channels[w.order[i]].first, names, 120, w.order[i]))
              w.order[i] = *picked;
          });
          return 0;
        });
      }
    } else if (const auto* n = std::get_if<corvel_core::wizard::Numbers>(&step->input)) {
      // Fields and values are two separate lists. The shorter one sets the count, so neither is
      // read past its end.
      for (size_t i = 0; i < std::min(n->fields.size(), w.numbers.size()); ++i) {
        const auto& f = n->fields[i];
        theme::row(ui, f.label, [&](tk::Ui& c) {
          vask_ui::fields::NumberFieldOptions o;
          if (!f.unit.empty()) o.suffix = " " + f.unit;
          // The step comes from the field's range, so that dragging suits narrow and wide ranges
          // alike.
          o.speed = setup::drag_step(f.min, f.max);
          return theme::number(c, f.label, w.numbers[i], {f.min, f.max}, o);
        });
      }
    } else if (const auto* file = std::get_if<corvel_core::wizard::File>(&step->input)) {
      theme::row(ui, "File", [&](tk::Ui& c) {
        c.horizontal([&](tk::Ui& line) {
          theme::text_box(line, "Measurement file", w.file, file->label, 320);
          if (theme::kit_icon_button(line, "folder_open", "Choose the measurement file", "", true).clicked()) {
            // When this variable is set, its path is taken at once and no dialog opens.
            if (const char* pick = std::getenv("CORVEL_GUI_PICK")) {
              w.file = vask_product::text::utf8_lossy(pick);
            } else {
              kit::FileQuestion q;
              q.title = "Choose the measurement file";
              q.filters = {{file->label, file->extensions}};
              // The answer may come after this frame, when w has been moved away, so it goes
              // through the member.
              dialogs.ask(std::move(q), scripted(), [this](const fs::path& p) { picked_measurement = lossy(p); });
            }
          }
        });
        return 0;
      });
    }
    if (w.message) {
      ui.add_space(4);
      // The glyph goes into the text itself, so that the mark and the message wrap as one
      // paragraph.
      const std::string glyph = glyph_of(w.message->ok ? "check_circle" : "warning");
      theme::job_label(ui, coloured(fmt::format("{}  {}", glyph, w.message->text), 12.5f, "Proportional",
                                    w.message->ok ? pal.success_ink : pal.error_ink));
    }
  };
  content.footer_left = [&](tk::Ui& ui) {
    if (!step) return;
    const float top = ui.cursor().y;
    const tk::Response b = theme::button(ui, "Skip for now", "chevron_right");
    if (b.clicked()) skip = true;
    // The hint centred on the button's height.
    auto at = ui.child(tk::Rect({ui.cursor().x, top}, {ui.max_rect().max.x, b.rect.max.y}), tk::Direction::TopDown);
    // The hint's line counts as 11 * 1.3 = 14.3 points high. Beside a 30 point button it starts
    // (30 - 14.3) / 2 = 7.85 points down.
    at.add_space(std::max((b.rect.height() - 11 * 1.3f) / 2, 0.0f));
    theme::hint(at, fmt::format("Step {} of {}", w.current + 1, w.steps.size()));
    // Tells the footer how much room the child took up.
    ui.expand_to_include(at.min_rect());
  };
  content.footer_right = [&](tk::Ui& ui) {
    if (!step) {
      if (theme::primary_button(ui, "Close", "check_circle", true).clicked()) close = true;
      return;
    }
    // The step's kind of input picks both the buttons and the type of answer, so an answer matches
    // the step it is applied to.
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          if constexpr (std::is_same_v<T, corvel_core::wizard::YesNo>) {
            if (theme::button(ui, in.no, "close").clicked()) answer = corvel_core::wizard::answer::No{};
            if (theme::primary_button(ui, in.yes, "check_circle", true).clicked())
              answer = corvel_core::wizard::answer::Yes{};
          } else if constexpr (std::is_same_v<T, corvel_core::wizard::Order>) {
            if (theme::primary_button(ui, "Save answer", "check_circle", true).clicked())
              answer = corvel_core::wizard::answer::Order{std::vector<uint32_t>(w.order.begin(), w.order.end())};
          } else if constexpr (std::is_same_v<T, corvel_core::wizard::Numbers>) {
            if (theme::primary_button(ui, "Save answer", "check_circle", true).clicked())
              answer = corvel_core::wizard::answer::Numbers{w.numbers};
          } else if constexpr (std::is_same_v<T, corvel_core::wizard::File>) {
            // The button needs only some text in the box; whether the file can be used comes out
            // when the answer is applied.
            if (theme::primary_button(ui, "Use this file", "check_circle", !w.file.empty()).clicked())
              answer = corvel_core::wizard::answer::File{fs::path(w.file)};
          } else {
            // Steps with none of the inputs above have nothing to enter and are just confirmed.
            if (theme::primary_button(ui, "Mark as done", "check_circle", true).clicked())
              answer = corvel_core::wizard::answer::Done{};
          }
        },
        step->input);
  };
  if (theme::sheet(ctx, "wizard", "target", title, theme::SheetMode::closable, 2.75f, content)) close = true;
  if (picked_measurement) w.file = *std::exchange(picked_measurement, std::nullopt);

  if (skip) {
    // Skipping goes round: with 5 steps, index 4 leads to 5 % 5 = 0. The floor of 1 keeps an empty
    // list from dividing by zero.
    w.current = (w.current + 1) % std::max<size_t>(w.steps.size(), 1);
    w.message.reset();
    // Comes after the move, as it works on the step that current now points to.
    prime_step(w);
  }
  // Looks the step up again in w, since a skip handled just above may have moved on.
  if (save_chart && w.current < w.steps.size() && w.steps[w.current].chart) {
    const std::string chart = *w.steps[w.current].chart;
    // The cutter chart goes through the RIP like a job, while the others are written by the chart
    // task. Both calls return the reason for a refusal, or nothing once the work has started.
    if (chart == "cutter") {
      if (auto refused = start_chart_rip(true, ctx)) {
        w.message = WizardMessage{"The chart couldn't be RIPped now: " + *refused, false};
      } else {
        w.message = WizardMessage{"RIPping the cutter chart: print its PRN from PrintExp, then cut it from the Cut tab.",
                                  true};
      }
    } else if (auto refused = start_chart_save(chart, ctx)) {
      w.message = WizardMessage{*refused, false};
    } else {
      // Holds the place until take_chart_save brings the result.
      w.message = WizardMessage{fmt::format("Writing the {} chart\u2026", chart), true};
    }
  }
  // Closing drops the wizard's state; answers given earlier are already stored.
  if (close) return;
  wizard = std::move(w);
  if (answer) {
    // The state is out of the member again while the answer is applied, and goes back with either
    // the next step or the error message.
    setup::WizardState again = std::move(*wizard);
    wizard.reset();
    apply_answer(again, *answer);
    wizard = std::move(again);
  }
}

// Starts the writing on a task and returns at once. A text means that it was refused and nothing
// runs; nothing returned means that take_chart_save will report the result.
std::optional<std::string> App::start_chart_save(const std::string& chart, tk::Context& ctx) {
  // One chart at a time: the member holds a single task, and starting another would replace it.
  if (chart_task) return "The chart couldn't be saved now: another chart is being written";
  auto eng = engine();
  if (!eng) return "The printer settings can't be used yet.";
  const fs::path folder = out_dir / "charts";
  try {
    // The task works on its own copies of the engine handle, name and folder, so it doesn't read
    // the App's members from another thread. The repaint brings on a frame in which the result can
    // be collected; ctx is held by address and has to outlive the task.
    chart_task = tasks::Task<setup::ChartSaved>::spawn(
        [c = &ctx] { c->request_repaint(); },
        [eng, chart, folder](const tasks::Report&, const tasks::Cancel&) { return write_chart(*eng, chart, folder); });
  } catch (const std::system_error& e) {
    // Thrown when the system can't start a thread; chart_task then stays empty and a new try is
    // possible.
    return fmt::format("The chart couldn't be saved now: {}", e.what());
  }
  return std::nullopt;
}

// Collects a finished chart without waiting for one. True means that there was a result, so the
// caller knows something has changed.
bool App::take_chart_save() {
  if (!chart_task || !chart_task->finished()) return false;
  auto out = chart_task->take();
  // Cleared before the result is looked at, so the next chart can start whatever came of this one.
  chart_task.reset();
  if (!out) return false;
  std::optional<WizardMessage> message;
  if (auto* saved = std::get_if<setup::ChartSaved>(&*out)) {
    message = WizardMessage{fmt::format("Saved {}. Print it from PrintExp.", lossy(saved->prn)), true};
    // The PRN and notes stand beside the chart's button only while a step of that chart is
    // shown: the user may have skipped on while it was written.
    if (wizard && wizard->current < wizard->steps.size() && wizard->steps[wizard->current].chart == saved->chart)
      wizard->after_file = std::pair{lossy(saved->prn), saved->notes};
  } else {
    message = WizardMessage{"Could not write the chart: " + std::get<tasks::Failure>(*out).message, false};
  }
  // The wizard may have been closed in the meantime. The files are written all the same; only the
  // message has nowhere to go.
  if (wizard) wizard->message = std::move(message);
  return true;
}

void App::apply_answer(setup::WizardState& w, const Answer& answer) {
  // Answers go to a printer and a film; without both there is nothing to store them for.
  if (!printer_path || !media_path || w.current >= w.steps.size()) return;
  // A copy, as the message below still needs the tag and reload_steps is free to rebuild the list.
  const corvel_core::wizard::Step step = w.steps[w.current];
  const size_t index = w.current;
  corvel_core::wizard::Applied applied;
  try {
    // The printer's answers are stored in the user folder only: a temporary folder would
    // take them and the printer would never read them.
    const auto no_folder = [] { return std::runtime_error("there's no user folder on this system"); };
    if (setup::cutter_step(step.tag)) {
      // The member holds either a configuration or the text of why there is none. That text
      // becomes the error; a null configuration counts as no cutter.
      const auto* cut_config = std::get_if<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(&cutter);
      if (!cut_config || !*cut_config)
        throw std::runtime_error(cut_config ? std::string("no cutter") : std::get<std::string>(cutter));
      if (!user_folder) throw no_folder();
      applied = corvel_core::cutter::wizard::apply(step, answer, **cut_config, data_home, *user_folder);
      // Dropped because it was read before this answer was stored.
      cut.library.reset();
      load_printer();
    } else {
      if (!user_folder) throw no_folder();
      corvel_core::packs::Overrides overrides = corvel_core::packs::Overrides::load_in(*user_folder, *printer_path);
      applied = corvel_core::wizard::apply(step, answer, *printer_path, *media_path, overrides, *user_folder);
      // Saved before the loads below, which would otherwise bring back the old values. If applying
      // throws, this line isn't reached and the stored overrides stay as they were.
      overrides.save_in(*user_folder, *printer_path);
      load_printer();
      load_media();
      refresh_pending();
    }
  } catch (const std::exception& e) {
    // The step and the entered values stay, so the user can correct them and try again.
    w.message = WizardMessage{chain(e), false};
    return;
  }
  // An answer that was stored but not verified carries the warning mark.
  w.message = WizardMessage{fmt::format("{}: {}", step.tag, applied.message), applied.verified};
  // A verified step drops out when the list is rebuilt, so the same index then points at the next
  // one: from A, B, C at index 1, B goes and C takes its place. An unverified step stays in the
  // list, so the index has to move past it, from 1 to 2.
  if (applied.verified) {
    ++w.done;
  } else {
    w.current = index + 1;
  }
  reload_steps(w);
}

}  // namespace corvel_gui::app
