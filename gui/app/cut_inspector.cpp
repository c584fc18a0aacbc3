// The Cut tab's right panel: what the tab cuts, the job behind the cut and its cut state, the
// cutter's weeding, order and tiling choices until saved or undone, and the cut's figures.
// It edits only `filters` and `fail_reason` in place; the rest goes into the frame's slots.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/cut_section.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/cut/draw.hpp"
#include "vask/base/record.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/white_space.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
namespace cc = corvel_core::cutter;
using corvel_core::jobs::CutStatus;

// Walks the queue from its end, where the newest entries stand, so the newest cut comes first. An
// entry needs both a cut status and a sidecar. Entries that share a job name are kept apart: a/a1,
// then a/a2 in the queue gives a/a2, a/a1 here.
std::vector<std::pair<std::string, std::filesystem::path>> cut_subjects(
    const std::vector<corvel_core::jobs::QueueEntry>& queue) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  for (auto it = queue.rbegin(); it != queue.rend(); ++it)
    if (it->cut_status && it->sidecar) out.emplace_back(it->job, std::filesystem::path(*it->sidecar));
  return out;
}

// Gives the picker's item for a subject: 0 is the sheet and subjects[k] is item k + 1. Jobs are
// matched by name alone, so of two with one name the first in the list wins, whichever sidecar the
// subject holds. A file, or a job no longer in the list, has no item.
std::optional<size_t> subject_item(const cut::Subject& subject,
                                   const std::vector<std::pair<std::string, std::filesystem::path>>& subjects) {
  if (subject.is_sheet()) return 0;
  if (const auto* job = std::get_if<cut::Subject::Job>(&subject.value))
    for (size_t k = 0; k < subjects.size(); ++k)
      if (subjects[k].first == job->name) return k + 1;
  return std::nullopt;
}

// Only exactly one page takes the singular, so an empty plan reads "3 on 0 pages".
std::string paths_line(size_t ops, size_t pages) {
  return fmt::format("{} on {} page{}", ops, pages, pages == 1 ? "" : "s");
}

namespace {

tk::Response ink_label(tk::Ui& ui, const std::string& text, tk::Color ink) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  return theme::job_label(ui, tk::LayoutJob::single(text, {tk::FontId{t.size[6], "Proportional"}, ink}));
}

void value_row(tk::Ui& ui, std::string_view label, const std::string& text) {
  theme::row(ui, label, [&](tk::Ui& c) { return tk::label(c, text); });
}

// Nothing but white space, Unicode's as well (a no-break or ideographic space is no reason).
bool blank(std::string_view s) { return vask_ui::trim(s).empty(); }

}  // namespace

// Draws the panel for one frame and takes its clicks. It sets slots of `out` but doesn't clear
// them, so each frame needs a fresh one, or an old click would count again. If two buttons set the
// command in one frame, the later one stands.
void App::cut_inspector(tk::Ui& ui, const std::vector<std::pair<std::string, std::filesystem::path>>& subjects,
                        CutInspectorOut& out) {
  const theme::Palette palette = theme::current();
  const vask_theme::Tokens tokens = vask_theme::Tokens::current();
  // `cutter` is a variant, and the pointer in it may be null. Either way `config` stays null and
  // the weeding section is left out. The raw pointer is borrowed from `cutter` for this call only.
  const auto* shared = std::get_if<std::shared_ptr<const cc::config::CutterConfig>>(&cutter);
  const cc::config::CutterConfig* config = shared && *shared ? shared->get() : nullptr;

  tk::ScrollArea(ui.id().with("cut-inspector-scroll")).show(ui, [&](tk::Ui& room) {
    // The column keeps 6 points clear of the scroll bar.
    tk::Ui in = room.child(tk::Rect(room.cursor(), {room.max_rect().max.x - 6, room.max_rect().max.y}),
                           tk::Direction::TopDown, room.id().with("column"));
    in.horizontal([&](tk::Ui& row) {
      theme::job_label(row, tk::LayoutJob::single("Cut", {tk::FontId{15, "ui-semibold"}, palette.text}));
      if (theme::kit_icon_button(row, "folder_open", "Open cut file\u2026", "Open cut file\u2026", std::nullopt).clicked())
        out.command = {"cut.open", "{}"};
    });

    // What the tab cuts.
    std::vector<std::string> items{"This sheet"};
    // The order must stay that of `subjects`, since subject_item and the pick below both turn an
    // item into a subject by its position.
    for (const auto& [job, sidecar] : subjects) items.push_back("Job " + job);
    const std::optional<size_t> current = subject_item(cut.subject, subjects);
    // The text comes from the subject itself and not from `items`, so a file, or a job that has
    // left the queue, is still named while no item is marked as current.
    std::string shown = "This sheet";
    if (const auto* job = std::get_if<cut::Subject::Job>(&cut.subject.value)) shown = "Job " + job->name;
    if (const auto* file = std::get_if<cut::Subject::File>(&cut.subject.value)) shown = "File " + file_name(file->path);
    theme::row(in, "Cutting", [&](tk::Ui& c) {
      if (auto picked = theme::dropdown(c, tk::Id::from("cut-subject"), "Cutting", shown, items, c.available_width(),
                                        current)) {
        if (*picked == 0) {
          out.subject = cut::Subject{cut::Subject::Sheet{}};
        } else {
          // Item 0 was the sheet, so item 3 is subjects[2]. The name and sidecar are copied from
          // that very entry, which lets the older of two same-named jobs be picked, though the
          // list then marks the newer one.
          const auto& [job, sidecar] = subjects.at(*picked - 1);
          out.subject = cut::Subject{cut::Subject::Job{job, sidecar}};
        }
      }
      return 0;
    });

    // Null unless there is a worked cut. A plain string in its place says why there is none and is
    // shown muted; the job card and the stats both wait on this pointer.
    const auto* worked = std::get_if<cut::Worked>(&cut.worked);
    if (const auto* why = std::get_if<std::string>(&cut.worked)) {
      in.add_space(4);
      ink_label(in, *why, palette.muted);
    }
    if (worked) {
      if (worked->source_note) theme::hint(in, *worked->source_note);
      if (worked->job) {
        const cut::JobCut& job = *worked->job;
        // The card frame without theme::card's own click, which would sit over the buttons.
        vask_ui::sections::card(in, [&](tk::Ui& card) {
          // A rectangle with no height, from the cursor to the right edge, stretches the card to
          // the column's full width even when its rows are short.
          card.expand_to_include(tk::Rect(card.cursor(), {card.max_rect().max.x, card.cursor().y}));
          // Searched from the back, so a job queued twice shows its latest state. The card is
          // drawn without an entry too, then with no chip and no cut error.
          const auto entry = std::find_if(queue.rbegin(), queue.rend(),
                                          [&](const corvel_core::jobs::QueueEntry& e) { return e.job == job.name; });
          const corvel_core::jobs::QueueEntry* e = entry == queue.rend() ? nullptr : &*entry;
          card.horizontal([&](tk::Ui& row) {
            theme::strong_label(row, job.name);
            if (e && e->cut_status) {
              // The status's number indexes both tables, so they keep the order of CutStatus, and
              // a new status needs an entry in each.
              static constexpr std::array<std::string_view, 5> kChips{"Cut planned", "Cut file ready", "Sent to cutter",
                                                                      "Cut", "Cut failed"};
              const vask_theme::Color tones[] = {tokens.form_dim, tokens.form_success, tokens.form_success, tokens.accent,
                                                 tokens.error};
              const auto k = static_cast<size_t>(*e->cut_status);
              vask_ui::swatches::tone_chip(row, kChips.at(k), tones[k]);
            }
          });
          theme::row(card, "Job code", [&](tk::Ui& c) {
            return theme::job_label(c, tk::LayoutJob::single(job.code, {c.style().font(tk::TextStyle::monospace()), palette.text}));
          });
          // The hint stands where the job's cutter id differs from the loaded one. Without a
          // loaded cutter there is nothing to match, so a job that names a cutter gets it as well.
          const std::string loaded_id = config ? config->caps.id : std::string();
          if (job.cutter_id != loaded_id)
            theme::hint(card, fmt::format("Printed for {}; re-encoded for this cutter.", job.cutter_id));
          if (job.refusal) ink_label(card, fmt::format("\ue4e0  {}", *job.refusal), palette.warning_ink);
          // An error stands only beside a cut status; a line with none has no cut to have failed.
          if (e && e->cut_status && e->cut_error) ink_label(card, *e->cut_error, palette.error_ink);
          if (theme::button(card, "Mark cut", "check_circle").clicked())
            out.command = {"jobs.mark_cut", vask_base::write_json(vask_base::Node::table({{"job", vask_base::Node::string(job.name)}}))};
          // The box edits fail_reason itself, so the text lasts from frame to frame until
          // act_on_cut_inspector clears it.
          theme::row(card, "Why it failed", [&](tk::Ui& c) {
            return theme::text_box(c, "Why it failed", cut.fail_reason, "the knife missed the marks\u2026", c.available_width());
          });
          // The scope ends the disabled state with this one button. The reason is tested after the
          // text box has run, so a letter typed in this frame already counts. It is sent as typed,
          // outer spaces included; trimming serves only the test.
          card.scope([&](tk::Ui& b) {
            b.set_enabled(!blank(cut.fail_reason));
            if (theme::button(b, "Mark cut failed", "warning").clicked() && !blank(cut.fail_reason))
              out.command = {"jobs.cut_failed",
                             vask_base::write_json(vask_base::Node::table({{"job", vask_base::Node::string(job.name)},
                                                                            {"reason", vask_base::Node::string(cut.fail_reason)}}))};
          });
        });
      }
    }

    if (cut.subject.is_sheet() && !layout.items.empty()) cut_pieces(in);

    if (config) {
      cut_section(in, "cut-weeding", "Weeding, order and tiling", false, [&](tk::Ui& body) {
        // The controls work on a copy that starts from the unsaved edits, or from the cutter's own
        // filters when there are none. The loaded config is never changed; the comparison at the
        // end decides whether the copy is kept.
        const cc::filter::FilterSettings start = cut.filters.value_or(config->filters);
        cc::filter::FilterSettings f = start;
        vask_ui::fields::NumberFieldOptions mm1;
        mm1.decimals = 1;
        mm1.suffix = " mm";
        mm1.speed = 0.1;

        // The tick is whether the optional holds a value. Unticking drops the numbers with it, so
        // a border set to 8 mm, unticked and ticked again, is back at 5 mm.
        bool border = f.weed_border.has_value();
        if (theme::checkbox(body, "Weed border round each page", border).changed) {
          if (border) {
            f.weed_border = cc::filter::weed::WeedBorder{};
            f.weed_border->offset_mm = 5.0;
            f.weed_border->radius_mm = 0.0;
            f.weed_border->include_marks = false;
          } else {
            f.weed_border.reset();
          }
        }
        if (f.weed_border)
          theme::row(body, "Border offset",
                     [&](tk::Ui& c) { return theme::number(c, "Border offset", f.weed_border->offset_mm, {0, 50}, mm1); });
        // Only the least gap can be edited here. The margin and the two directions keep what the
        // cutter's file gave, or the values set on ticking.
        bool lines = f.weed_lines.has_value();
        if (theme::checkbox(body, "Weed lines between pieces", lines).changed) {
          if (lines) {
            f.weed_lines = cc::filter::weed::WeedLines{};
            f.weed_lines->margin_mm = 2.0;
            f.weed_lines->min_gap_mm = 6.0;
            f.weed_lines->across = true;
            f.weed_lines->along = true;
          } else {
            f.weed_lines.reset();
          }
        }
        if (f.weed_lines) {
          vask_ui::fields::NumberFieldOptions gap = mm1;
          theme::row(body, "Least gap",
                     [&](tk::Ui& c) { return theme::number(c, "Least gap", f.weed_lines->min_gap_mm, {0, 100}, gap); });
        }
        // Ticking turns on all three rules. by_pass has no box of its own below, so a value from
        // the cutter's file is carried along unchanged.
        bool order = f.order.has_value();
        if (theme::checkbox(body, "Order the cuts (inner first, by pass, nearest next)", order).changed) {
          if (order) {
            f.order = cc::filter::order::Order{};
            f.order->inner_first = f.order->by_pass = f.order->nearest_neighbour = true;
          } else {
            f.order.reset();
          }
        }
        if (f.order) {
          theme::checkbox(body, "Inner shapes first", f.order->inner_first);
          theme::checkbox(body, "Nearest shape next", f.order->nearest_neighbour);
        }
        // The bed's length comes before a tile length. With a 600 mm bed and tiles of 300 the row
        // reads "600 mm (the bed)", while f.tile_mm keeps its 300 and goes into a save.
        if (const auto bed = config->caps.bed.length_mm) {
          value_row(body, "Page length", fmt::format("{:.0f} mm (the bed)", *bed));
        } else if (f.tile_mm) {
          // The tile length can be changed only where there already is one; no control here turns
          // tiling on.
          vask_ui::fields::NumberFieldOptions tile;
          tile.decimals = 0;
          tile.suffix = " mm";
          tile.speed = 10;
          theme::row(body, "Tiles", [&](tk::Ui& c) { return theme::number(c, "Tiles", *f.tile_mm, {100, 10000}, tile); });
        } else {
          value_row(body, "Tiles", "one piece of film");
        }
        vask_ui::fields::NumberFieldOptions page_gap = mm1;
        page_gap.speed = 0.5;
        theme::row(body, "Page gap",
                   [&](tk::Ui& c) { return theme::number(c, "Page gap", f.page_gap_mm, {0, 200}, page_gap); });
        // Compared as the cut key writes them: a nan from the cutter's file equals itself here.
        if (cc::filter::debug_text(f) != cc::filter::debug_text(start)) cut.filters = f;
        // Tested after the comparison above, so the buttons appear in the frame of the first edit.
        // From then on `start` is the edited copy, so setting a value back by hand leaves the
        // edits in place until they are saved or undone.
        if (cut.filters) {
          std::optional<std::string> why;
          if (!printer) {
            why = "Choose a printer first";
          } else if (!printer->default_cutter) {
            why = "Pick a cutter first: the printer's own [cut] cutter takes its settings from the printer's file";
          }
          if (why) theme::hint(body, *why);
          body.horizontal([&](tk::Ui& row) {
            // The scope keeps the disabled state off the undo button, so edits can be dropped even
            // when they can't be saved.
            row.scope([&](tk::Ui& b) {
              b.set_enabled(!why);
              if (theme::button(b, "Save for this cutter", "save").clicked() && !why) out.save = true;
            });
            if (theme::button(row, "Undo changes", "undo").clicked()) cut.filters.reset();
          });
        }
      });
    }

    if (worked) {
      cut_section(in, "cut-stats", "Stats", true, [&](tk::Ui& body) {
        const auto& sim = worked->sim;
        theme::row(body, "Time", [&](tk::Ui& c) { return theme::strong_label(c, cut::play_time(sim.total_s)); });
        value_row(body, "Paths", paths_line(worked->plan.ops.size(), worked->plan.pages.size()));
        value_row(body, "Cut", fmt::format("{:.2f} m", sim.cut_mm / 1000));
        value_row(body, "Travel", fmt::format("{:.2f} m", sim.travel_mm / 1000));
        value_row(body, "Lifts", fmt::format("{}", sim.lifts));
        // Indexed by the number of the Pass, so the names keep that enum's order. A pass missing
        // from per_pass gets no row.
        static constexpr std::array<std::string_view, 6> kPasses{"draw", "score", "perforate", "kiss", "weed", "through"};
        for (const auto& [pass, stats] : sim.per_pass)
          value_row(body, kPasses.at(static_cast<size_t>(pass)),
                    fmt::format("{}, {:.2f} m", cut::play_time(stats.seconds), stats.cut_mm / 1000));
        if (worked->encoded) {
          uint64_t bytes = 0;
          for (const auto& file : worked->encoded->files) bytes += file.data.size();
          std::string ext = worked->encoded->extension;
          // Taking the letter as unsigned char matters: std::toupper is undefined for negative
          // values, which a plain char above 127 can be.
          std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
          value_row(body, "File", fmt::format("{} bytes of {}", bytes, ext));
        }
        for (const auto& note : worked->plan.notes) ink_label(body, note, palette.warning_ink);
        theme::hint(body, "The simulator's estimate (PENDING_CUTTER C10 until a real cutter is timed).");
      });
    }

    if (cut.receipt) {
      in.add_space(4);
      // A path's native bytes needn't be UTF-8, so they are turned into valid text before they are
      // drawn.
      for (const auto& path : cut.receipt->written) theme::hint(in, fmt::format("Wrote {}", vask_product::text::utf8_lossy(path.native())));
    }
    // Hands the column's extent on to the scroll area's own ui. A rectangle whose left edge lies
    // right of its right one is still empty, and is left out.
    if (in.min_rect().min.x <= in.min_rect().max.x) room.expand_to_include(in.min_rect());
  });
}

// Applies what the panel put into `out`, once it has been drawn: subject, then save, then command.
// The subject and command are moved out, so `out` is spent afterwards.
void App::act_on_cut_inspector(CutInspectorOut& out) {
  if (out.subject) {
    cut.subject = std::move(*out.subject);
    cut.fit = true;
  }
  // The edits are tested again because the panel may have dropped them after asking for the save.
  if (out.save && cut.filters) {
    const cc::filter::FilterSettings& f = *cut.filters;
    // A group left unset in the edit is one the user has unticked or never had. cut_settings turns
    // the edit into a table to write and a list of keys to remove, so that an unticked border also
    // leaves the file.
    CutEdit edit;
    // The flag tells "no tiles" from a length; the 0 in tile_mm is only a filler then.
    edit.tiling = f.tile_mm.has_value();
    edit.tile_mm = f.tile_mm.value_or(0);
    edit.page_gap_mm = f.page_gap_mm;
    if (f.weed_border) edit.weed_border = vask_base::to_node(*f.weed_border);
    if (f.weed_lines) edit.weed_lines = vask_base::to_node(*f.weed_lines);
    if (f.order) edit.order = vask_base::to_node(*f.order);
    const CutSettings settings = cut_settings(edit);
    // A returned text is the failure. The edits are then kept, so the user can try again; only a
    // good save drops them.
    if (auto why = save_cut_choice_removing(settings.table, settings.remove)) {
      problem = *why;
    } else {
      cut.filters.reset();
    }
  }
  if (out.command) {
    // Read before the move below, which leaves nothing dependable in out.command.
    const bool failed = out.command->first == "jobs.cut_failed";
    cut_command = std::move(out.command);
    run_cut_command();
    if (failed) cut.fail_reason.clear();
  }
}

}  // namespace corvel_gui::app
