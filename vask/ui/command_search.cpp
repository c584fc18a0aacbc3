/*
 * Shows a modal palette for finding a command by typing, and hands the picked command's id back to
 * the caller instead of running it. While the palette is open, each pass ranks the offered rows
 * against the query, takes the arrow, Return and Escape presses out of the input, and then draws
 * the field, the list and the footer in one area. Clicks, edited text and presses outside are
 * settled after drawing, since they depend on what was just laid out. CommandSearch carries the
 * query, selection, notice and recent commands between frames, while the ranking and the last
 * measured size sit in the context's temp data under ids made from palette_id.
 */
#include "vask/ui/command_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vask/commands/internal/text.hpp"
#include "vask/commands/registry.hpp"
#include "vask/commands/search.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/panel.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/text_fields.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::command_search {

using vask_commands::registry::Row;
using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Color;
using vask_toolkit::Context;
using vask_toolkit::CornerRadius;
using vask_toolkit::FontId;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
namespace event = vask_toolkit::event;
namespace text_rules = vask_commands::internal;

namespace {

FontId proportional(float size) { return {size, "Proportional"}; }

// A row's reason says why it can't run, so a row without one is ready.
bool can_run(const Row& row) { return !row.reason.has_value(); }

// A command an agent never runs by itself: it needs a person, or agents may not run it.
bool persons_own(const Row& row) { return row.effect == vask_commands::registry::Effect::Machine || !row.agents; }

std::string cannot_run(const Row& row) { return row.label + " can't run now: " + row.reason.value_or(""); }

// Takes every plain press of `key` out of the input (ImGui's copy too); true when there was one.
bool take_plain(Context& ctx, Key key) {
  // One frame can hold several presses of a key. All are taken and count as one, so two ArrowDown
  // presses in a frame move the selection by one row.
  bool any = false;
  while (ctx.input_mut().consume_key(vask_toolkit::Modifiers::none(), key)) any = true;
  return any;
}

// The first press of the frame counts, whichever button made it; releases are passed over.
std::optional<Vec2> press_position(const Context& ctx) {
  for (const auto& e : ctx.input().events())
    if (const auto* b = std::get_if<event::PointerButton>(&e); b && b->pressed) return b->pos;
  return std::nullopt;
}

bool text_arrives(const Context& ctx) {
  for (const auto& e : ctx.input().events())
    if (std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Paste>(e)) return true;
  return false;
}

// Lets hovering select a row just in frames where the pointer moved, so a pointer at rest over the
// list doesn't take the selection back from the arrow keys.
bool pointer_moved(const Context& ctx) {
  for (const auto& e : ctx.input().events())
    if (std::holds_alternative<event::PointerMoved>(e)) return true;
  return false;
}

// Edges count as inside.
bool inside(const Rect& r, Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

// Leaves recent, selected and opened_frame as they are. The next showing counts as an opening only
// if opened_frame is kUnset by then.
void close(CommandSearch& s) {
  s.open = false;
  s.query.clear();
  s.notice.reset();
}

// The wanted width is at least 480, then gives way to the window less a gap on both sides, but
// stays at 200 or more. With a wanted width of 640 and space[9] at 24, a window 600 wide gives
// 552, and one 220 wide gives 200 instead of 172.
float palette_width(const Tokens& t, float content_width) {
  return std::max(std::min(std::max(2 * t.metric[4] - t.space[4], 480.0f), content_width - 2 * t.space[9]), 200.0f);
}

// The line goes at the bottom of what `ui` holds so far, so this must be called straight after the
// part it closes off. It spans the full width and allocates no space.
void rule_below(Ui& ui, const Tokens& t) {
  const Rect drawn = ui.min_rect();
  vask_toolkit::Painter p = ui.painter();
  t.secondary_line(p, {ui.max_rect().min.x, drawn.max.y}, {ui.max_rect().max.x, drawn.max.y}, t.dialog_rule);
}

// The label on one row, its first match of the query in semibold.
std::shared_ptr<const vask_toolkit::Galley> label_galley(Context& ctx, const Tokens& t, const Row& row,
                                                         std::string_view query, float width) {
  const bool live = can_run(row);
  const Color ink = to_toolkit(live ? t.form_ink : t.form_dim);
  const FontId font = proportional(t.size[6]);
  vask_toolkit::LayoutJob settings;
  // The width left between the icon and the marks on the right can be negative in a narrow
  // palette.
  settings.wrap_width = std::max(width, 0.0f);
  settings.max_rows = 1;
  settings.overflow_character = "\u2026";
  std::array<vask_toolkit::SectionView, 3> parts;
  size_t n = 0;
  const std::string_view label = row.label;
  // Splits the label into at most three parts and leaves out empty ones. "Open file" with the
  // query "file" matches bytes 5 to 9, which gives "Open " and "file" and no third part.
  if (const auto m = first_match(label, query)) {
    const FontId bold{t.size[6], "ui-semibold"};
    const Color hit = to_toolkit(live ? t.selected_ink : t.form_dim);
    if (m->begin > 0) parts[n++] = {label.substr(0, m->begin), {font, ink}};
    parts[n++] = {label.substr(m->begin, m->end - m->begin), {bold, hit}};
    if (m->end < label.size()) parts[n++] = {label.substr(m->end), {font, ink}};
  } else {
    parts[n++] = {label, {font, ink}};
  }
  return ctx.layout_sections({parts.data(), n}, settings);
}

}  // namespace

// Moves `id` to the front, dropping its earlier entry so that none repeats: a, b, c becomes b, a,
// c after b is used. `id` must not view a string held in `recent`, because the erase runs before
// the copy is made.
void CommandSearch::used(std::string_view id) {
  std::erase(recent, id);
  recent.insert(recent.begin(), std::string(id));
  if (recent.size() > kMaxRecent) recent.resize(kMaxRecent);
}

// Must stay the same from frame to frame: the area, the field and the temp data are all found
// again through it.
Id palette_id() { return Id::from("vask_command_search"); }

// Returns byte offsets into the label as given, end exclusive, so callers can cut the label with
// them. The query is trimmed and lowered first, and a blank one matches nothing. " OPEN " in
// "Reopen" gives 2 to 6.
std::optional<Match> first_match(std::string_view label, std::string_view query) {
  const std::string q = text_rules::lower(text_rules::trim(query));
  if (q.empty()) return std::nullopt;
  // From each character start of the label, the characters lowered one by one while they
  // begin the query.
  auto next_start = [&](size_t i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them keeps a match from
    // starting or ending inside one.
    for (++i; i < label.size() && (static_cast<unsigned char>(label[i]) & 0xC0) == 0x80;) ++i;
    return i;
  };
  // A label that begins with continuation bytes is searched from its first whole character.
  size_t first = 0;
  while (first < label.size() && (static_cast<unsigned char>(label[first]) & 0xC0) == 0x80) ++first;
  std::string lowered;
  for (size_t a = first; a < label.size(); a = next_start(a)) {
    lowered.clear();
    for (size_t b = a; b < label.size();) {
      const size_t e = next_start(b);
      lowered += text_rules::lower(label.substr(b, e - b));
      // Lowering can change how many bytes a character takes, so the lengths are compared on the
      // lowered text while `a` and `e` stay offsets in the label. Once the lowered text is as long
      // as the query it either equals it or can't match from this start.
      if (lowered.size() >= q.size()) {
        if (lowered == q) return Match{a, e};
        break;
      }
      if (!q.starts_with(lowered)) break;
      b = e;
    }
  }
  return std::nullopt;
}

// The edit writes straight into s.query, so a caller that needs to know whether the text changed
// must keep a copy from before the call.
void field(Ui& ui, CommandSearch& s) {
  const Tokens t = Tokens::current();
  const Rect row = ui.allocate_space({ui.available_width(), t.size[15] + t.space[6]});
  const float cy = row.center().y;
  vask_toolkit::Painter p = ui.painter();
  const Color dim = to_toolkit(t.form_dim);

  const float icon_x = row.min.x + t.space[7] + t.space[4];
  const Rect icon = Rect::from_center_size({icon_x, cy}, {t.space[8], t.space[8]});
  vask_look::icons::paint_ink(p, icon, "search", dim);

  // The keycap is painted before the edit is placed, because its width decides where the edit
  // ends.
  const float cap_right = row.max.x - t.space[6];
  const float cap_w = commands::paint_keycap(ui, "Esc", dim, cap_right, cy);

  const Rect edit_rect({icon.max.x + t.space[5], row.min.y}, {cap_right - cap_w - t.space[4], row.max.y});
  // The edit's fill is transparent, so the inks for typed text and hint are worked out against the
  // dialog body behind it.
  const vask_theme::Color typed = vask_theme::readability::typed_ink(t.dialog_body, t.form_ink);
  const std::string_view hint = ui_text::tr_by_id("search.commands");
  fields::TextEdit edit;
  edit.text = &s.query;
  edit.hint = std::string(hint);
  edit.font = proportional(t.size[7]);
  edit.fill = Color::transparent();
  edit.ink = to_toolkit(typed);
  edit.id = palette_id().with("field");
  edit.max_chars = kMaxQueryChars;
  edit.margin = fields::text_margins(0, vask_look::text::cap_ink_rise(p, edit.font));
  Response r = fields::hinted(ui, edit_rect,
                              to_toolkit(vask_theme::readability::hint_ink(t, t.dialog_body, typed)), edit);
  // Asks for focus once and clears the flag; left set, it would pull focus back to the field in
  // every frame.
  if (s.focus_query) {
    r.request_focus();
    s.focus_query = false;
  }
  // Built after the edit has run, so assistive technology gets the text as it stands after this
  // frame's typing. The hint serves as the field's name.
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::TextInput, true, hint);
  info.value = s.query;
  r.widget_info(info);
  registry::publish_both("command_search:field", row);
}

std::optional<size_t> results(Ui& ui, CommandSearch& s, std::span<const Row* const> rows, bool moved_by_keys,
                              bool moved, bool words) {
  const Tokens t = Tokens::current();
  const float h = t.size[15] + t.space[7];
  if (rows.empty()) {
    const Rect row = ui.allocate_space({ui.available_width(), h});
    const std::string trimmed(text_rules::trim(s.query));
    const std::string text = ui_text::interpolate(ui_text::tr_by_id("search.no_match"), {{"query", trimmed}});
    text::paint_text_aligned_elided(ui, Rect({row.min.x + t.space[7], row.min.y}, {row.max.x - t.space[7], row.max.y}),
                                    text, proportional(t.size[6]), to_toolkit(t.form_dim), false, false);
    return std::nullopt;
  }
  std::optional<size_t> clicked;
  // The list is inset by space[3], so the same amount comes off the outer radius to keep the
  // corners parallel: 12 with an inset of 4 gives 8. An inset larger than the radius gives square
  // corners.
  const float radius = std::min(std::round(std::max(t.radius_xl - t.space[3], 0.0f)), 255.0f);
  const std::string_view help = ui_text::tr_by_id("commands.persons_own_help");
  std::string name;  // the rows' registry names, made in one buffer
  // At most eight rows, fewer where the window has no room for them and the footer below.
  const float* raised = ui.tag<float>("vask_command_search_raised");
  // The first amount taken off is the height footer() allocates; the two must change together, or
  // the footer gets too much or too little room.
  const float room = ui.available_size().y - (t.size[15] + t.space[2]) - (raised ? *raised : 0.0f);
  // With h at 40 and space[4] at 8 the list may grow to 328. A room of 200 cuts it to 200, and a
  // room of 10 still leaves one full row of 40.
  vask_toolkit::ScrollArea(ui.make_id("vask_command_search_rows"))
      .max_height(std::min(8 * h + t.space[4], std::max(room, h)))
      .shrink_to_content(true)
      .show(ui, [&](Ui& area) {
        vask_toolkit::Frame frame;
        frame.inner_margin = vask_toolkit::Margin::same(t.space[3]);
        frame.show(area, [&](Ui& list) {
          // Without gaps the rows touch, which is what the limit of 8 * h counts on.
          list.spacing_mut().item_spacing.y = 0;
          for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = *rows[i];
            const bool live = can_run(row);
            const Rect R = list.allocate_space({list.available_width(), h});
            // The id comes from the command and not from its position, so a row's interaction
            // state follows it when the ranking reorders the list. Row ids must therefore be
            // unique.
            Response r = list.interact(R, list.id().with("vask_command_search_row", row.id),
                                       vask_toolkit::Sense::click_only());
            if (moved && r.hovered) s.selected = i;
            const bool selected = i == s.selected;
            // Scrolling follows key moves alone; done in every frame, it would drag the list back
            // whenever someone scrolled away from the selected row.
            if (selected && moved_by_keys) vask_toolkit::scroll_to_rect(list, R);
            const float c = R.center().y;
            vask_toolkit::Painter p = list.painter();
            if (selected) {
              const vask_theme::RowInks lit = vask_theme::highlighted_row(t, t.dialog_body, t.form_ink);
              if (lit.fill == t.accent_soft) {
                p.rect_filled(R, CornerRadius::same(radius), to_toolkit(t.accent_soft));
              } else {
                // A two-colour theme: the row's inks stay, a frame in the text's ink tells it apart.
                p.rect_stroke(R.shrink(1), CornerRadius::same(radius), vask_toolkit::Stroke{2, to_toolkit(t.form_ink)});
              }
            }

            const float side = t.space[9] + t.space[0];
            // The tile's place is kept even when a row has no icon, so that all labels start at
            // the same x.
            const Rect tile = Rect::from_center_size({R.min.x + t.space[4] + side / 2, c}, {side, side});
            if (!row.icon.empty()) {
              p.rect_filled(tile, CornerRadius::same(radius), to_toolkit(selected ? t.accent_soft : t.dialog_footer));
              // The opacity is lowered on a copy, because `p` still has to paint this row's label.
              vask_toolkit::Painter ip = p;
              if (!live) ip.multiply_opacity(0.4f);
              vask_look::icons::paint_ink(ip, tile.shrink(t.space[3]), row.icon, to_toolkit(t.form_dim));
            }

            // The right limit for the text moves left past each mark placed. From 590, a keycap 50
            // wide with a gap of 10 leaves 530, and the persons-own mark then sets it from its own
            // left edge.
            float x_r = R.max.x - t.space[5];
            if (!row.keys.empty()) {
              const Color ink = to_toolkit(selected ? t.form_primary : t.form_dim);
              x_r -= commands::paint_keycap(list, row.keys.front().display(words), ink, x_r, c) + t.space[5];
            }
            const bool own = persons_own(row);
            if (own) {
              Rect mark;
              commands::paint_persons_own(mark, list, to_toolkit(t.form_dim), x_r, c);
              registry::publish_rect(name.assign("command_search:persons_own:").append(row.id), mark);
              x_r = mark.min.x - t.space[5];
            }

            const float x_l = tile.max.x + t.space[5];
            const auto label = label_galley(list.ctx(), t, row, s.query, x_r - x_l);
            p.galley({x_l, R.min.y + t.space[2]}, label);

            // The right edge is held at x_l or beyond, so the rect doesn't turn inside out when
            // the marks use up the width.
            const Rect second({x_l, c + 1}, {std::max(x_r, x_l), R.max.y - t.space[0]});
            if (live)
              text::paint_text_aligned_elided(list, second, row.help, proportional(t.size[3]), to_toolkit(t.form_dim),
                                              false, false);
            else
              text::paint_text_aligned_elided(list, second, *row.reason, proportional(t.size[3]),
                                              to_toolkit(actions::tone_ink(t, t.warning)), false, false);

            r.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Button, live, row.label));
            if (own) container::backing_on_hover_text(r, help);  // after the node, which it describes
            registry::publish_both(name.assign("command_search:").append(row.id), R);
            // Rows that can't run report their clicks too; command_search answers those with a
            // notice.
            if (r.clicked()) clicked = i;
          }
        });
      });
  return clicked;
}

// `count` is the number of all matches, which can be larger than the number of rows listed. A
// notice takes the place of the count until it is cleared.
void footer(Ui& ui, const CommandSearch& s, size_t count) {
  const Tokens t = Tokens::current();
  const Rect band = ui.allocate_space({ui.available_width(), t.size[15] + t.space[2]});
  vask_toolkit::Painter p = ui.painter();
  const float round = t.radius_xl;
  p.rect_filled(band, CornerRadius{0, 0, round, round}, to_toolkit(t.dialog_footer));
  t.secondary_line(p, band.min, {band.max.x, band.min.y}, t.dialog_rule);
  const Rect inset({band.min.x + t.space[7], band.min.y}, {band.max.x - t.space[7], band.max.y});
  if (s.notice) {
    text::paint_text_aligned_elided(ui, inset, *s.notice, proportional(t.size[3]),
                                    to_toolkit(actions::tone_ink(t, t.warning)), false, false);
  } else {
    const std::string n = std::to_string(count);
    text::paint_text_aligned_elided(ui, inset, ui_text::interpolate(ui_text::tr_by_id(count == 1 ? "search.keys_one" : "search.keys"), {{"count", n}}),
                                    proportional(t.size[3]), to_toolkit(t.form_dim), false, false);
  }
  registry::publish_rect("command_search:footer", band);
}

namespace {

// `offered` and `shown` point into the caller's rows and are refilled in each pass before use.
// `ranked` holds indices into `offered`, so it outlives those pointers and stays right as long as
// the signature is unchanged.
struct RankMemo {
  std::vector<const Row*> offered, shown;
  std::optional<std::vector<size_t>> ranked;
  std::string signature, scratch;  // what the ranking read, and this pass's
};

// Without the length, "ab" then "c" would read the same as "a" then "bc".
void signature_text(std::string& out, std::string_view text) {
  const size_t n = text.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(text);
}

// Everything rank() reads, each text with its length, so that equal signatures mean equal input.
void signature(std::string& out, std::string_view query, const std::vector<std::string>& recent,
               const std::vector<const Row*>& offered) {
  signature_text(out, query);
  const size_t count = recent.size();
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const std::string& r : recent) signature_text(out, r);
  // The rows come last and each one marks its own end, so their number needs no entry. Of the
  // reason only its presence is noted: new wording for the same state keeps the ranking, and the
  // list still shows it because it reads the row itself.
  for (const Row* row : offered) {
    signature_text(out, row->id);
    signature_text(out, row->label);
    signature_text(out, row->help);
    signature_text(out, row->group);
    out += row->reason ? 'n' : 'y';
    const size_t words = row->words.size();
    out.append(reinterpret_cast<const char*>(&words), sizeof words);
    for (const std::string_view w : row->words) signature_text(out, w);
  }
}

}  // namespace

// Call once per frame with the current rows. It gives a value only in the frame where a runnable
// row is chosen, and closes the palette then; choosing a row that can't run keeps it open with a
// notice. `rows` must stay alive for the whole call.
std::optional<Chosen> command_search(Context& ctx, CommandSearch& s, std::span<const Row> rows, bool words) {
  if (!s.open) return std::nullopt;
  const Tokens t = Tokens::current();
  const uint64_t frame = ctx.frame_nr();
  const bool opening = s.opened_frame == kUnset;
  if (opening) s.opened_frame = frame;

  // The palette ranks while it is open: the ranking is kept while what it reads is unchanged
  // (the query, the recent commands and every offered row's texts and readiness).
  const Id memo_key = palette_id().with("vask_command_search_ranking");
  if (!ctx.temp_mut<RankMemo>(memo_key)) ctx.insert_temp(memo_key, RankMemo{});
  {
    RankMemo& memo = *ctx.temp_mut<RankMemo>(memo_key);
    memo.offered.clear();
    for (const Row& row : rows)
      if (row.in_search) memo.offered.push_back(&row);
  }
  size_t matching = 0;
  // Fills the signature into `scratch` and ranks again only when it differs from the kept one.
  // Swapping the two strings keeps both buffers for later passes.
  auto results_for = [&](std::string_view query) {
    RankMemo& memo = *ctx.temp_mut<RankMemo>(memo_key);  // looked up again: temp data may change meanwhile
    memo.scratch.clear();
    signature(memo.scratch, query, s.recent, memo.offered);
    if (!memo.ranked || memo.scratch != memo.signature) {
      std::vector<vask_commands::search::Candidate> candidates;
      candidates.reserve(memo.offered.size());
      for (const Row* row : memo.offered) candidates.push_back(vask_commands::registry::candidate(*row));
      const std::vector<std::string_view> recent(s.recent.begin(), s.recent.end());
      memo.ranked = vask_commands::search::rank(query, candidates, recent);
      memo.signature.swap(memo.scratch);
    }
    // Taken before the list is cut to kMaxResults, so the footer can tell how many commands match
    // in all.
    matching = memo.ranked->size();
    memo.shown.clear();
    for (const size_t i : *memo.ranked) {
      if (memo.shown.size() == kMaxResults) break;
      memo.shown.push_back(memo.offered[i]);
    }
    // The lambda returns a copy, so the caller's list holds even if the memo is moved or refilled
    // while the palette is drawn.
    return memo.shown;
  };
  std::vector<const Row*> shown = results_for(s.query);
  const size_t n = shown.size();

  // Taken before the field is drawn, or the edit would act on the same presses. They are taken
  // even when no row matches.
  const bool up = take_plain(ctx, Key::ArrowUp), down = take_plain(ctx, Key::ArrowDown);
  const bool enter = take_plain(ctx, Key::Enter), escape = take_plain(ctx, Key::Escape);
  if (escape) {
    close(s);
    return std::nullopt;
  }
  const size_t last = n > 0 ? n - 1 : 0;
  bool by_keys = false;
  if (down && n > 0) {
    s.selected = s.selected < last ? s.selected + 1 : last;  // no wrap at the largest index
    by_keys = true;
  }
  if (up) {
    s.selected = s.selected > 0 ? s.selected - 1 : 0;
    by_keys = true;
  }
  // The list may be shorter than in the last frame: with 6 selected and three rows left, this
  // gives 2, and with no rows 0.
  s.selected = std::min(last, s.selected);

  const Row* chosen = nullptr;
  // Sets `chosen` or leaves a notice, and runs nothing itself, so the rest of the pass still draws
  // and settles as usual.
  auto choose = [&](const Row& row) {
    if (can_run(row))
      chosen = &row;
    else
      s.notice = cannot_run(row);
  };
  // Return with text typed in the same frame waits for the field, so it runs a row for that text.
  const bool typing = text_arrives(ctx);
  if (enter && !typing && s.selected < n) choose(*shown[s.selected]);

  const Rect content = ctx.screen_rect();
  const float w = palette_width(t, content.width());
  // Inside the window at the size it took last pass (its list shortened to the room first):
  // shifted in off the right and bottom edges, its left edge in the window when it is wider.
  const Id size_key = palette_id().with("vask_command_search_size");
  const Vec2 wanted{content.center().x - w / 2, panel::sheet_top(ctx)};
  // The first pass has no measured size yet and falls back to an empty one; each pass stores its
  // size for the next.
  const Vec2 pos = vask_toolkit::inside(content, wanted, ctx.temp<Vec2>(size_key).value_or(Vec2{}));
  const bool moved = pointer_moved(ctx);
  const std::string query_before = s.query;

  const vask_toolkit::Frame frame_look = container::Container::menu_frame(t);
  // palette_width gives the width inside the frame, so the area has to be wider by the frame's
  // margins: 640 with margins of 4 needs 648.
  const float margins = frame_look.inner_margin.left + frame_look.inner_margin.right;
  vask_toolkit::Area area(palette_id());
  area.order(vask_toolkit::Order::Modal).fixed_pos(pos).default_size({w + margins, 0}).frame_shadow(frame_look.shadow);
  if (opening) ctx.move_to_top(area.layer());
  std::optional<size_t> clicked;
  const Rect shown_rect = area.show(ctx, [&](Ui& ui) {
    frame_look.show(ui, [&](Ui& inner) {
      surface::surface_scope(inner, palette_id(), [&](Ui& body) {
        // The list's room counts from the palette's own line: moved up, it keeps its length.
        body.set_tag("vask_command_search_raised", wanted.y - pos.y);
        // Holds the full width, so the palette doesn't shrink to fit short rows.
        body.expand_to_include(Rect::from_min_size(body.cursor(), {w, 0}));
        body.spacing_mut().item_spacing.y = 0;
        field(body, s);
        rule_below(body, t);
        clicked = results(body, s, shown, by_keys, moved, words);
        footer(body, s, matching);
      });
    });
  });
  registry::publish_rect("command_search:window", shown_rect);
  ctx.insert_temp(size_key, shown_rect.size());

  // The clicked index belongs to the list as drawn, so it is resolved before new text can replace
  // `shown`.
  if (clicked && *clicked < n) {
    s.selected = *clicked;
    choose(*shown[*clicked]);
  }
  // New text makes the old selection and notice meaningless. The list is ranked again here just
  // for a waiting Return; otherwise the next frame does it.
  if (s.query != query_before) {
    s.selected = 0;
    s.notice.reset();
    if (enter && typing) shown = results_for(s.query);
  }
  // Checks shown.size() and not `n`, since the list may have been replaced just above. A click
  // that already chose a row wins.
  if (enter && typing && !chosen && s.selected < shown.size()) {
    choose(*shown[s.selected]);
    if (s.notice) ctx.request_repaint();  // the footer shows it in the next frame
  }
  // The press that opened the palette can arrive in its opening frame, so presses close it only
  // from the next frame on. This stands before the choice is returned, so a press outside also
  // drops a row chosen in the same frame.
  if (const auto press = press_position(ctx); press && s.opened_frame < frame && !inside(shown_rect, *press)) {
    close(s);
    return std::nullopt;
  }
  if (!chosen) return std::nullopt;
  // `chosen` points into the caller's rows and not into the palette's state, so it is still valid
  // after close() clears the query.
  s.used(chosen->id);
  close(s);
  return Chosen{chosen->id, vask_base::Node::table()};
}

}  // namespace vask_ui::command_search
