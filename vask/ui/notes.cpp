/*
 * Keeps small notes in the context's temporary storage under fixed or derived ids, so that code
 * elsewhere in the interface can find them. Each note carries the pass or frame it was made in.
 * Old lists are dropped only when the next note arrives, so a reader has to compare that number
 * before relying on the contents.
 */
#include "vask/ui/notes.hpp"

namespace vask_ui {
namespace {

// The record under `key`, made empty when there is none yet.
template <typename T>
T& record(vask_toolkit::Context& ctx, vask_toolkit::Id key) {
  // Callers get the stored record itself and edit it in place, with no insert afterwards.
  if (T* rec = ctx.temp_mut<T>(key)) return *rec;
  ctx.insert_temp(key, T{});
  return *ctx.temp_mut<T>(key);
}

}  // namespace
}  // namespace vask_ui

namespace vask_ui::surface {

using vask_toolkit::Id;

Id current(const vask_toolkit::Ui& ui) {
  if (const Id* tagged = ui.tag<Id>(kTag)) return *tagged;
  const vask_toolkit::LayerId layer = ui.layer();
  // Both order and id go into the key, so layers differing in either one count as separate
  // surfaces.
  return Id::from("vask_layer_surface").with(static_cast<uint8_t>(layer.order)).with(layer.id);
}

Id primaries_key(Id surface) { return Id::from("vask_surface_primaries").with(surface); }

void note_primary(vask_toolkit::Ui& ui, std::string_view name) {
  vask_toolkit::Context& ctx = ui.ctx();
  const Id key = primaries_key(current(ui));
  const uint64_t pass = ctx.cumulative_pass_nr();
  Primaries& rec = record<Primaries>(ctx, key);
  // The first note of a pass empties the list; later ones append, repeated names included.
  if (rec.pass != pass) {
    rec.names.clear();
    rec.pass = pass;
  }
  rec.names.emplace_back(name);
}

}  // namespace vask_ui::surface

namespace vask_ui::toast {

vask_toolkit::Id footers_key() { return vask_toolkit::Id::from("vask_toast_footers"); }

void note_footer(vask_toolkit::Context& ctx, uint64_t frame, const vask_toolkit::Rect& rect) {
  Footers& rec = record<Footers>(ctx, footers_key());
  if (rec.frame != frame) {
    if (frame == rec.frame + 1) {
      // After the swap, now holds the older list until the clear below. With frame 7 stored, a
      // note in frame 8 keeps 7's rectangles as previous, while one in frame 9 drops them.
      rec.previous.swap(rec.now);
    } else {
      rec.previous.clear();
    }
    rec.now.clear();
    rec.frame = frame;
  }
  rec.now.push_back(rect);
}

}  // namespace vask_ui::toast

namespace vask_ui::keyboard_focus {

vask_toolkit::Id focused_text_key() { return vask_toolkit::Id::from("vask_keyboard_focus_text"); }

void note_focused_text(vask_toolkit::Context& ctx, vask_toolkit::Id widget, uint64_t pass, size_t chars) {
  // Replaces the whole record, so the last call wins.
  ctx.insert_temp(focused_text_key(), FocusedText{widget, pass, chars});
}

}  // namespace vask_ui::keyboard_focus

namespace vask_ui::settings_search {

vask_toolkit::Id key_sink_key() { return vask_toolkit::Id::from("vask_settings_key_sink"); }

void note_key_sink(vask_toolkit::Context& ctx) { ctx.insert_temp(key_sink_key(), ctx.cumulative_pass_nr()); }

std::optional<uint64_t> key_sink(const vask_toolkit::Context& ctx) { return ctx.temp<uint64_t>(key_sink_key()); }

// The pass before counts too: an editor that let go this pass still owns what was typed in it.
bool typing_free(std::optional<uint64_t> noted, uint64_t pass) { return !noted || *noted + 1 < pass; }

// A sink noted in pass 10 blocks passes 10 and 11; typing is free again from 12.
bool typing_free(const vask_toolkit::Context& ctx) { return typing_free(key_sink(ctx), ctx.cumulative_pass_nr()); }

}  // namespace vask_ui::settings_search
