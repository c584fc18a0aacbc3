// The App's operations on the documents of the sheet: adding artwork, thumbnails, layout
// files, the history behind undo and redo, nesting and placing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "core/cutter/contour/lines.hpp"
#include "core/hotfolder/config.hpp"
#include "core/input/pdf.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/printed.hpp"
#include "core/input/rows.hpp"
#include "core/input/sizes.hpp"
#include "core/nest/auto_layout.hpp"
#include "gui/app/app.hpp"
#include "gui/app/rules.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;
using corvel_core::layout::Placement;

namespace {

// Slack for comparing lengths: a difference of up to a hundredth of a millimetre counts as none in
// set_layout and make_label_room.
constexpr double kEpsilonMm = 0.01;

std::string lossy(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// Extent of a placed copy across the film and along it.
std::pair<double, double> extent(const Layout& l, const Placement& p) {
  // p.item must index l.items, as it isn't checked here. An item 100 wide and 40 high gives {100,
  // 40} upright and {40, 100} when its rotation swaps the sides.
  const JobItem& it = l.items[p.item];
  return p.rotation.swaps_sides() ? std::pair{it.height_mm, it.width_mm} : std::pair{it.width_mm, it.height_mm};
}

double placed_bottom(const Layout& l) {
  // Starting from the top margin makes an empty sheet end there instead of at zero.
  double bottom = l.margin_top_mm;
  for (const Placement& p : l.placements) bottom = std::max(bottom, p.y_mm + extent(l, p).second);
  return bottom;
}

// With a top margin of 10, one piece at y 10 that is 50 long and a bottom margin of 5, the sheet
// becomes 65 long.
void fit_sheet_length(Layout& l) { l.sheet_length_mm = std::max(l.margin_top_mm, placed_bottom(l)) + l.margin_bottom_mm; }

bool prn_name(const fs::path& path) {
  const std::string name = file_name(path);
  const size_t dot = name.rfind('.');
  // A dot at the very front starts a hidden name, not an extension, so a file called just ".prn"
  // doesn't count while "job.PRN" does.
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
  std::string e = name.substr(dot + 1);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // past 127 can be in a plain char.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e == "prn";
}

std::optional<corvel_core::cutter::config::CutterConfig> cutter_copy(const corvel_core::pipeline::Cutter& c) {
  // Both another alternative in the variant and a null pointer mean there is no cutter config.
  if (const auto* p = std::get_if<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(&c); p && *p)
    return **p;
  return std::nullopt;
}

// Text form of a crop for thumb_key, where two different crops must not read alike.
std::string crop_debug(const std::optional<std::array<double, 4>>& c) {
  if (!c) return "None";
  return fmt::format("Some([{}, {}, {}, {}])", (*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}

// A PNG or TIFF whose whole decode would hold the window for longer than a frame.
bool big_raster_file(const fs::path& path, uint64_t pixels) {
  const std::string ext = vask_product::text::lower(vask_product::text::utf8_lossy(path.extension().native()));
  if (ext != ".png" && ext != ".tif" && ext != ".tiff") return false;
  try {
    // From the header: only the pages of the file it lies in are read.
    const auto [w, h] = corvel_core::input::pixel_size(path);
    // Widened before multiplying, since 70000 by 70000 pixels is 4.9 billion and past 32 bits.
    return uint64_t{w} * h > pixels;
  } catch (const std::exception&) {
    return false;  // the whole read says what is wrong
  }
}

// An added item's size from its measure: the name's width hint, then scaled to the sheet's
// width when it is both wider and longer than that.
std::pair<double, double> added_size(const corvel_core::input::NaturalItem& measured, std::optional<double> hint_mm,
                                     double sheet_mm) {
  double w = measured.width_mm, h = measured.height_mm;
  // The width test keeps the division below from running on a zero width. A 200 by 100 measure
  // with a hint of 300 becomes 300 by 150.
  if (hint_mm && w > 0) {
    h = h * *hint_mm / w;
    w = *hint_mm;
  }
  // Only a piece too large both ways is shrunk: on a 600 sheet, 800 by 1200 becomes 600 by 900,
  // while 800 by 300 keeps its size because its short side still fits across.
  if (w > sheet_mm && h > sheet_mm) {
    h = h * sheet_mm / w;
    w = sheet_mm;
  }
  return {w, h};
}

std::optional<std::array<double, 4>> crop_of(const corvel_core::input::NaturalItem& measured) {
  if (!measured.crop) return std::nullopt;
  return std::array<double, 4>{measured.crop->left, measured.crop->top, measured.crop->right, measured.crop->bottom};
}

}  // namespace

// Finds the pieces a finished trim belongs to by their untrimmed state, not by index, since the
// list may have changed while the worker ran. Exact comparison works because add_files gave the
// item and the wait the same numbers. A piece resized or cropped in the meantime no longer matches
// and is left alone.
bool App::TrimWait::holds(const JobItem& item) const {
  return item.source == source && !item.page && !item.crop && item.width_mm == width_mm && item.height_mm == height_mm;
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar", and ".png" stays whole.
std::string stem(const fs::path& path) {
  const std::string name = file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string file_name(const fs::path& path) {
  // The last normal component: "a/b.png/" and "a/b.png/." name b.png, "a/.." names nothing.
  fs::path last;
  // relative_path drops the root, so "/" alone yields an empty name.
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") last = part;
  if (last.empty() || last == "..") return "";
  return lossy(last);
}

// Names a picture by what changes its look: source, page, crop and whether the cut contour is
// hidden. Size is left out, so resizing a piece reuses its thumbnail. A plain file gives
// "/a.png#None#None".
std::string thumb_key(const JobItem& item, bool cutting) {
  std::string key = fmt::format("{}#{}#{}", lossy(item.source),
                                item.page ? fmt::format("Some({})", *item.page) : std::string("None"),
                                crop_debug(item.crop));
  if (item.hides_cut_contour(cutting)) key += "#no-cut-contour";
  return key;
}

std::vector<uint8_t> thumb_rgba(const corvel_core::input::Artwork& art) {
  if (!art.cmyk) return art.pixels;
  const size_t n = size_t{art.width} * art.height;
  // Hands over at most five bytes a pixel, and no more than the buffer holds, so a short buffer
  // isn't read past its end.
  return cmyk_thumbnail(std::span<const uint8_t>(art.pixels.data(), std::min(art.pixels.size(), n * 5)));
}

// Sorts the paths into layouts, PRN files and artwork, and turns each artwork page into one item.
// Failures are gathered and the loop goes on, so one bad file doesn't hold back the rest.
// Thumbnails, messages and placing come after the loop, once the list is complete.
void App::add_files(const std::vector<fs::path>& paths, vask_toolkit::Context& ctx) {
  const double dpi = printer ? printer->output.default_raster_dpi : 300.0;
  size_t added = 0;
  std::optional<std::string> note;
  // Every file that failed is named with its reason, not only the last.
  std::vector<std::string> failures;
  auto fail = [&](std::string why) { failures.push_back(std::move(why)); };
  // Where this drop's items begin; a layout opened on the way replaces those before it.
  size_t before = layout.items.size();
  for (const fs::path& path : paths) {
    const std::string name = file_name(path);
    if (corvel_core::layout::is_layout_file(path)) {
      if (open_layout(path, ctx)) before = layout.items.size();
      continue;
    }
    if (prn_name(path)) {
      open_prn(path, ctx);
      continue;
    }
    if (!corvel_core::input::is_supported(path)) {
      fail(fmt::format("{} can't be used. Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork.", name));
      continue;
    }
    uint32_t pages = 0;
    try {
      pages = corvel_core::input::page_count(path);
    } catch (const std::exception& e) {
      fail(fmt::format("Could not read {}: {}", name, chain(e)));
      continue;
    }
    // A single-page file gets an empty page rather than page 0. The background trim and the
    // reduced thumbnail are both open only to items without a page.
    std::vector<std::optional<uint32_t>> entries;
    if (pages > 1) {
      for (uint32_t p = 0; p < pages; ++p) entries.emplace_back(p);
    } else {
      entries.emplace_back(std::nullopt);
    }
    const std::string base = stem(path);
    const auto hints = corvel_core::hotfolder::parse_name_hints(base);
    for (const auto& page : entries) {
      const bool lines = corvel_core::cutter::contour::has_lines(path, page.value_or(0));
      // A big PNG's or TIFF's edges are scanned on a worker; it stands untrimmed meanwhile.
      const bool later = trim && !page && big_raster_file(path, background_pixels);
      corvel_core::input::NaturalItem measured;
      try {
        measured = corvel_core::input::natural_item(path, page, trim && !later, dpi);
      } catch (const std::exception& e) {
        fail(fmt::format("Could not read {}: {}", name, chain(e)));
        continue;
      }
      const double sheet = layout.sheet_width_mm;
      auto [w, h] = added_size(measured, hints.width_mm, sheet);
      if (later) {
        // The same file dropped twice at the same size shares one wait, because TrimWait::holds
        // matches both items when it ends.
        const bool waiting = std::any_of(trim_tasks.begin(), trim_tasks.end(), [&](const TrimWait& t) {
          return t.source == path && t.width_mm == w && t.height_mm == h;
        });
        try {
          // The wake-up callback keeps a pointer to ctx, which must therefore outlive the task.
          // Path, dpi and the hold are copied in, so the measuring doesn't reach into the App.
          if (!waiting)
            trim_tasks.push_back(TrimWait{path, w, h, sheet, hints.width_mm,
                                          tasks::Task<corvel_core::input::NaturalItem>::spawn(
                                              [c = &ctx] { c->request_repaint(); },
                                              [path, dpi, hold = trim_hold](const tasks::Report&,
                                                                            const tasks::Cancel&) {
                                                if (hold) hold();
                                                return corvel_core::input::natural_item(path, std::nullopt, true, dpi);
                                              })});
        } catch (const std::system_error&) {
          // No worker: measured here.
          try {
            measured = corvel_core::input::natural_item(path, page, true, dpi);
          } catch (const std::exception& e) {
            fail(fmt::format("Could not read {}: {}", name, chain(e)));
            continue;
          }
          // The trimmed measure can differ from the first one, so the size is worked out again
          // before the item takes it.
          std::tie(w, h) = added_size(measured, hints.width_mm, sheet);
        }
      }
      JobItem item;
      // Pages count from zero inside and from one in names: page 0 of "flyer" becomes "flyer p1".
      item.id = page ? fmt::format("{} p{}", base, *page + 1) : base;
      item.source = path;
      item.width_mm = w;
      item.height_mm = h;
      item.copies = hints.copies.value_or(1);
      item.allow_rotate = true;
      item.page = page;
      // A piece still waiting for its trim must carry no crop here, or TrimWait::holds won't
      // recognise it later.
      item.crop = crop_of(measured);
      if (lines) {
        item.cut_source = corvel_core::layout::CutSource::Contour;
        // Only the first such note of the drop is kept for the status line.
        if (!note) note = corvel_core::input::cut_contour_print_note(path, page.value_or(0));
      }
      layout.items.push_back(std::move(item));
      // The limit is judged over the whole list, so the item goes in first and is taken out again
      // if refused. The message needs its id, so it is built before pop_back.
      if (auto why = too_many_copies(layout.items)) {
        fail(fmt::format("Could not add {}: {}", layout.items.back().id, *why));
        layout.items.pop_back();
        continue;
      }
      ++added;
    }
  }
  const std::vector<JobItem> items = layout.items;
  for (const JobItem& item : items) load_thumb(item, ctx);
  // Sizes come from the header alone: a file whose picture can't be made is on the sheet,
  // and says so here rather than at the RIP.
  for (size_t i = before; i < items.size(); ++i)
    if (auto it = unreadable.find(thumb_key(items[i], layout.marks.cut)); it != unreadable.end())
      fail(fmt::format("Could not read {}: {}", file_name(items[i].source), it->second));
  // One failure is shown as it stands; several are joined as sentences, with a full stop added
  // where one is lacking. With none, an earlier problem stays on show.
  if (failures.size() == 1) {
    problem = failures.front();
  } else if (!failures.empty()) {
    std::string all;
    for (std::string& f : failures) {
      if (!f.ends_with('.')) f += '.';
      all += (all.empty() ? "" : " ") + f;
    }
    problem = std::move(all);
  }
  // Nothing new on the sheet: the status, the arrangement and the tab stay as they are.
  if (added == 0) return;
  status = fmt::format("Added {} file{}", added, added == 1 ? "" : "s");
  if (note) status += ". " + *note;
  if (auto_nest) {
    renest();
  } else {
    place_unplaced();
  }
  if (tab == Tab::Cut || tab == Tab::Inspect || tab == Tab::Jobs) tab = Tab::Layout;
}

void App::pick_artwork(vask_toolkit::Context& ctx) {
  // When set to valid UTF-8, the variable answers in place of the dialog. It holds paths split at
  // semicolons, and empty parts are dropped: "a.png;;b.pdf" adds two files.
  if (const char* v = std::getenv("CORVEL_GUI_PICK"); v && vask_product::text::valid_utf8(v)) {
    std::vector<fs::path> paths;
    std::stringstream in(v);
    for (std::string part; std::getline(in, part, ';');)
      if (!part.empty()) paths.emplace_back(part);
    add_files(paths, ctx);
    return;
  }
  kit::FileQuestion q;
  q.title = "Add artwork";
  q.filters = {{"Artwork", {"png", "jpg", "jpeg", "webp", "tif", "tiff", "svg", "pdf"}}};
  // The answer handler holds this and ctx by reference, so both must outlive the question.
  dialogs.ask(std::move(q), scripted(), [this, &ctx](const fs::path& chosen) { add_files({chosen}, ctx); });
}

namespace {

// A big PNG or TIFF as printed (nothing hidden); a cropped one is decoded whole, but on the worker.
bool big_raster(const JobItem& item, bool cutting, uint64_t pixels) {
  if (item.hides_cut_contour(cutting) || item.page) return false;
  return big_raster_file(item.source, pixels);
}

void store_thumb(App& app, const std::string& key, const corvel_core::input::Artwork& art, vask_toolkit::Context& ctx) {
  std::vector<uint8_t> rgba = thumb_rgba(art);
  // The loop below steps four bytes at a time and the texture takes its size from the artwork, so
  // a buffer of another length is dropped without a picture.
  if (rgba.size() != size_t{art.width} * art.height * 4) return;
  // Artwork is straight alpha, textures are premultiplied: unmultiplied, a half-transparent
  // or invisible pixel would add its colour to the film under it.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const vask_toolkit::Color px = vask_toolkit::Color::from_rgba_unmultiplied(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    rgba[i] = px.r;
    rgba[i + 1] = px.g;
    rgba[i + 2] = px.b;
  }
  const uint64_t tex = ctx.load_texture(key, static_cast<int>(art.width), static_cast<int>(art.height), std::move(rgba));
  app.thumbs[key] = tex;
  // Sizes are kept by texture id, not by thumb key.
  app.thumb_sizes[tex] = {static_cast<float>(art.width), static_cast<float>(art.height)};
}

}  // namespace

// Makes the picture on a worker for a big raster and at once for the rest. A failure goes into
// unreadable and not into thumbs, so a later call for the same item tries again.
void App::load_thumb(const JobItem& item, vask_toolkit::Context& ctx) {
  const std::string key = thumb_key(item, layout.marks.cut);
  if (thumbs.contains(key) || thumb_tasks.contains(key)) return;
  // Its picture is made once its trim is known.
  if (std::any_of(trim_tasks.begin(), trim_tasks.end(), [&](const TrimWait& t) { return t.holds(item); })) return;
  const bool cutting = layout.marks.cut;
  if (big_raster(item, cutting, background_pixels)) {
    try {
      // The item and the cutting flag are copied into the task, since the list may change while it
      // runs. The emplaced entry also stops a second load of the same key.
      thumb_tasks.emplace(key, tasks::Task<corvel_core::input::Artwork>::spawn(
                                   [c = &ctx] { c->request_repaint(); },
                                   [item, cutting](const tasks::Report&, const tasks::Cancel&) {
                                     return corvel_core::input::load_item_reduced(item, cutting, kThumbDpi,
                                                                                  kThumbSide, kThumbSide);
                                   }));
      return;
    } catch (const std::system_error&) {
      // No worker: the picture is made here.
    }
  }
  corvel_core::input::Artwork art;
  try {
    art = corvel_core::input::load_item_printed(item, cutting, kThumbDpi);
  } catch (const std::exception& e) {
    unreadable[key] = chain(e);  // the card and the piece say why there is no picture
    return;
  }
  // An earlier failure under this key no longer holds once a picture was made.
  unreadable.erase(key);
  store_thumb(*this, key, std::move(art).downscaled(kThumbSide, kThumbSide), ctx);
}

// Collects finished thumbnail tasks without waiting for the running ones. The iterator is moved by
// hand because finished entries are erased on the way.
void App::take_thumbs(vask_toolkit::Context& ctx) {
  for (auto it = thumb_tasks.begin(); it != thumb_tasks.end();) {
    if (!it->second.finished()) {
      ++it;
      continue;
    }
    if (auto out = it->second.take()) {
      if (const auto* art = std::get_if<corvel_core::input::Artwork>(&*out)) {
        unreadable.erase(it->first);
        store_thumb(*this, it->first, *art, ctx);
      } else if (const auto* failed = std::get_if<tasks::Failure>(&*out)) {
        unreadable[it->first] = failed->message;
        // The message is raised only while the sheet still has a piece using this picture; artwork
        // removed in the meantime fails without one.
        for (const JobItem& item : layout.items)
          if (thumb_key(item, layout.marks.cut) == it->first) {
            problem = fmt::format("Could not read {}: {}", file_name(item.source), failed->message);
            break;
          }
      }
    }
    it = thumb_tasks.erase(it);
  }
}

// Collects finished trims and writes the new size and crop into the shown sheet, the undo and redo
// sheets and the last recorded one. Only then are the thumbnails of the affected pieces made,
// under keys that include the crop.
void App::take_trims(vask_toolkit::Context& ctx) {
  for (auto it = trim_tasks.begin(); it != trim_tasks.end();) {
    if (!it->task.finished()) {
      ++it;
      continue;
    }
    // Taken off the list before anything else, because load_thumb turns away a piece that a listed
    // wait still holds. After a failed trim the piece still matches, so it would get no picture.
    TrimWait wait = std::move(*it);
    it = trim_tasks.erase(it);
    const auto out = wait.task.take();
    // Gathered before the trim is applied; afterwards the pieces no longer match the wait.
    std::vector<JobItem> held;
    for (const JobItem& item : layout.items)
      if (wait.holds(item)) held.push_back(item);
    if (!out) continue;
    if (const auto* failed = std::get_if<tasks::Failure>(&*out)) {
      // As add_files would have said it; the piece stays as it was placed.
      if (!held.empty()) problem = fmt::format("Could not read {}: {}", file_name(wait.source), failed->message);
    } else {
      const auto& measured = std::get<corvel_core::input::NaturalItem>(*out);
      // Uses the hint and sheet width stored when the file was added, so a sheet width changed
      // since then doesn't alter the result.
      const auto [w, h] = added_size(measured, wait.hint_mm, wait.sheet_mm);
      const auto crop = crop_of(measured);
      // Every sheet that holds the untrimmed piece takes the trim: the one shown and those
      // behind undo and redo, so none brings it back untrimmed.
      auto apply = [&](Layout& l) {
        bool any = false;
        for (JobItem& item : l.items) {
          if (!wait.holds(item)) continue;
          item.width_mm = w;
          item.height_mm = h;
          item.crop = crop;
          any = true;
        }
        return any;
      };
      // Must be asked before apply changes the layout. It tells whether the shown sheet had edits
      // that record_history hasn't seen yet.
      const bool recorded = history.last && history.last->first == layout;
      for (Layout& l : history.undo) apply(l);
      for (Layout& l : history.redo) apply(l);
      if (apply(layout)) {
        if (auto_nest) {
          // The selected piece stays selected across the nest: the same copy of the same item.
          std::optional<std::pair<JobItem, size_t>> chosen;
          if (canvas.selection && *canvas.selection < layout.placements.size()) {
            const size_t item = layout.placements[*canvas.selection].item;
            size_t copy = 0;
            // Counts the copies of the same item ahead of the selected one. With placements of
            // items 0, 1, 0, 1, 0 and the last selected, copy is 2, meaning the third copy of item
            // 0.
            for (size_t i = 0; i < *canvas.selection; ++i) copy += layout.placements[i].item == item;
            chosen.emplace(layout.items[item], copy);
          }
          // On success this clears the selection and replaces the placements, so the old index
          // can't be used afterwards.
          renest();
          if (chosen) {
            for (size_t i = 0, copy = 0; i < layout.placements.size(); ++i) {
              const size_t item = layout.placements[i].item;
              // Compared by value with the item as it is after the trim, since chosen was copied
              // once apply had run.
              if (item >= layout.items.size() || !(layout.items[item] == chosen->first)) continue;
              if (copy++ == chosen->second) {
                canvas.selection = i;
                break;
              }
            }
          }
        } else {
          // Without automatic nesting the pieces keep their places, and only the sheet's length
          // follows the new sizes.
          fit_sheet_length(layout);
        }
      }
      // The trim is part of the addition it finishes, not a step of its own.
      if (recorded) {
        try {
          history.last.emplace(layout, layout.to_json(false));
        } catch (const std::exception&) {
          history.last.reset();
        }
      } else if (history.last && apply(history.last->first)) {
        try {
          history.last->second = history.last->first.to_json(false);
        } catch (const std::exception&) {
          history.last.reset();
        }
      }
      // The copies in held need the trim too, or load_thumb would work from the untrimmed size and
      // crop.
      for (JobItem& item : held) {
        item.width_mm = w;
        item.height_mm = h;
        item.crop = crop;
      }
    }
    for (const JobItem& item : held) load_thumb(item, ctx);
  }
}

// Puts a whole new sheet on show, for opened layouts and reopened jobs alike. It doesn't touch the
// history itself; record_history finds the difference when it next runs.
void App::set_layout(Layout next, vask_toolkit::Context& ctx) {
  double room = 0;
  if (printer) {
    if (next.marks.crop_marks) room += 5;
    if (next.marks.cut) {
      const auto c = cutter_copy(cutter);
      room += corvel_core::nest::cut_room(*printer, c).below_mm +
              corvel_core::nest::cut_reach_mm(next.marks, c ? &c->caps : nullptr);
    }
  }
  // The share of the bottom margin that the marks take up. renest subtracts it before nesting, so
  // it must belong to the layout being shown.
  cut_room = room;
  layout = std::move(next);
  make_label_room();
  if (printer && std::abs(printer->roll.printable_width_mm - layout.sheet_width_mm) > kEpsilonMm) {
    layout.sheet_width_mm = printer->roll.printable_width_mm;
    for (const Placement& p : layout.placements) {
      // The index is checked first because extent doesn't check it, and a layout from a file may
      // name an item it lacks.
      if (p.item < layout.items.size() && p.x_mm + extent(layout, p).first > layout.sheet_width_mm + kEpsilonMm) {
        problem = fmt::format("This layout is wider than {}. Press Nest now to fit it.", printer->name);
        break;
      }
    }
  }
  const std::vector<JobItem> items = layout.items;
  for (const JobItem& item : items) load_thumb(item, ctx);
  // The arrangement came with the layout; left on, automatic nesting would replace it at the next
  // change.
  auto_nest = false;
  canvas.selection.reset();
  tab = Tab::Layout;
  canvas.fit_requested = true;
}

bool App::open_layout(const fs::path& path, vask_toolkit::Context& ctx) {
  // Loaded aside, so a file that can't be read leaves the current sheet untouched.
  Layout loaded;
  try {
    loaded = Layout::load(path);
  } catch (const std::exception& e) {
    problem = fmt::format("Could not open {}: {}", file_name(path), chain(e));
    return false;
  }
  set_layout(std::move(loaded), ctx);
  status = fmt::format("Opened {}", file_name(path));
  return true;
}

void App::save_layout() {
  auto write = [this](const fs::path& target) {
    try {
      layout.save(target);
    } catch (const std::exception& e) {
      problem = "Could not save the layout: " + chain(e);
      return;
    }
    status = fmt::format("Saved {}", file_name(target));
  };
  // When set, the variable names the target and no dialog is asked.
  if (const char* v = std::getenv("CORVEL_GUI_SAVE")) {
    write(fs::path(v));
    return;
  }
  kit::FileQuestion q;
  q.save = true;
  q.title = "Save layout";
  q.filters = {{"Layout", {"dtfjob", "json"}}};
  const std::string suggested = layout.name + ".dtfjob";
  dialogs.ask(std::move(q), scripted(), write);
  if (dialogs.open()) dialogs.typed() += suggested;
}

bool App::reopen_job(const fs::path& sidecar, vask_toolkit::Context& ctx) {
  std::string why;
  std::optional<corvel_core::jobs::Sidecar> job;
  try {
    // Read as text first: a folder or bytes that aren't UTF-8 fail as reading, not as JSON.
    job = corvel_core::jobs::Sidecar::deserialize(vask_base::read_text(sidecar));
  } catch (const std::exception& e) {
    why = chain(e);
  }
  if (!job) {
    problem = fmt::format("Could not reopen {}: {}", file_name(sidecar), why);
    return false;
  }
  // Only the layout is moved out of the job; its name is still needed for the status below.
  set_layout(std::move(job->layout), ctx);
  status = fmt::format("Reopened {}. Change what you need, then RIP it again.", job->job);
  return true;
}

void App::record_history() {
  // Unchanged since the last look (every frame at rest): no need to write it down. A sheet
  // that doesn't equal itself (a NaN field) is told apart by its text, as any other change.
  if (history.last && history.last->first == layout) return;
  std::string text;
  try {
    text = layout.to_json(false);
  } catch (const std::exception&) {
    return;  // a sheet that can't be written down can't be told apart either
  }
  if (!history.last) {
    history.last.emplace(layout, std::move(text));
    return;
  }
  // Catches a sheet that differs from itself through a NaN but is written the same, which would
  // otherwise add an undo step at each look.
  if (history.last->second == text) return;
  // At full depth the oldest step makes room for the new one.
  if (history.undo.size() >= kUndoDepth) history.undo.pop_front();
  // What goes onto the stack is the sheet before the change. When A becomes B, undo gains A and
  // last becomes B. Redo is then emptied, since its sheets followed from a state that was left.
  history.undo.push_back(std::move(history.last->first));
  history.last.emplace(layout, std::move(text));
  history.redo.clear();
}

// With A on the undo stack and B shown, A is shown afterwards and B waits on the redo stack. The
// sheet moves across as it stands, and redo does the reverse.
void App::undo() {
  if (history.undo.empty()) return;
  Layout back = std::move(history.undo.back());
  history.undo.pop_back();
  history.redo.push_back(std::move(layout));
  layout = std::move(back);
  after_history_jump();
  status = "Undo";
}

void App::redo() {
  if (history.redo.empty()) return;
  Layout next = std::move(history.redo.back());
  history.redo.pop_back();
  history.undo.push_back(std::move(layout));
  layout = std::move(next);
  after_history_jump();
  status = "Redo";
}

void App::after_history_jump() {
  try {
    // Recording the sheet now makes the next record_history see no change; otherwise the jump
    // would count as an edit and clear redo.
    history.last.emplace(layout, layout.to_json(false));
  } catch (const std::exception&) {
    history.last.reset();
  }
  // Turned off so that a later change doesn't nest away the arrangement just brought back.
  auto_nest = false;
  if (canvas.selection && *canvas.selection >= layout.placements.size()) canvas.selection.reset();
}

void App::make_label_room() {
  corvel_core::layout::Marks& m = layout.marks;
  if (!m.label) return;
  // Written as a negated comparison so that NaN gets the default height as well as zero and
  // negative values.
  if (!(m.label_height_mm > 0)) m.label_height_mm = corvel_core::layout::Marks{}.label_height_mm;
  if (layout.placements.empty()) return;
  const double top = layout.margin_top_mm + m.label_height_mm;
  double first = layout.placements.front().y_mm;
  for (const Placement& p : layout.placements) first = std::min(first, p.y_mm);
  if (first >= top - kEpsilonMm) return;
  // The whole arrangement moves, so pieces placed by hand keep their places to each other.
  for (Placement& p : layout.placements) p.y_mm += top - first;
  layout.fit_length();
}

void App::marks_changed() {
  // Comes first because it may fill in a missing label height, which renest then passes on with
  // the marks.
  make_label_room();
  if (auto_nest) {
    renest();
  } else {
    layout.fit_length();
  }
}

void App::renest() {
  if (!printer) return;
  // A copy of the printer carries the sheet's own margins and gap into the nest, leaving the
  // configured printer unchanged.
  corvel_core::config::PrinterConfig p = *printer;
  // Takes off the room for marks, which the nest adds again. Passing the whole margin would make
  // it grow at each nest.
  const double bottom_in = std::max(layout.margin_bottom_mm - cut_room, 0.0);
  p.roll.margin_top_mm = layout.margin_top_mm;
  p.roll.margin_bottom_mm = bottom_in;
  p.roll.item_gap_mm = layout.gap_mm;
  std::optional<Layout> nested;
  try {
    nested = renested(layout, [&](std::vector<JobItem> with) {
      return corvel_core::nest::auto_layout_for(layout.name, std::move(with), p, cutter_copy(cutter), layout.marks,
                                                allow_rotate, shapes);
    });
  } catch (const std::exception& e) {
    // The arrangement is left as it was; only the message tells of the failure.
    problem = could_not_nest(e);
    return;
  }
  // No result means there is nothing to lay out, so the sheet shrinks to its two margins.
  if (!nested) {
    layout.placements.clear();
    layout.sheet_length_mm = layout.margin_top_mm + layout.margin_bottom_mm;
    return;
  }
  // Read before the move below empties nested. If 10 went in and the margin came back as 25, the
  // room is 15, and the next nest starts from 10 again.
  cut_room = nested->margin_bottom_mm - bottom_in;
  layout = std::move(*nested);
  canvas.selection.reset();
}

// Brings the placements in line with the copy counts without moving the pieces that stay.
void App::place_unplaced() {
  Layout& l = layout;
  for (size_t i = 0; i < l.items.size(); ++i) {
    size_t count = 0;
    for (const Placement& p : l.placements) count += p.item == i;
    const size_t copies = l.items[i].copies;
    if (count > copies) {
      size_t drop = count - copies;
      // The surplus is taken from the front of the list: with five placed and two wanted, the
      // first three go.
      std::erase_if(l.placements, [&](const Placement& p) {
        if (p.item != i || drop == 0) return false;
        --drop;
        return true;
      });
    }
    for (; count < copies; ++count) {
      Placement p;
      p.item = i;
      p.x_mm = 0;
      // Worked out afresh for each copy, so new ones stack below everything placed. With a top
      // margin of 10, a length of 50 and a gap of 5, they start at 10 and then 65.
      p.y_mm = l.placements.empty() ? l.margin_top_mm : placed_bottom(l) + l.gap_mm;
      l.placements.push_back(p);
    }
  }
  fit_sheet_length(l);
}

// Tries the new count on a copy of the list and returns the refusal, or nothing when it is
// allowed; the sheet isn't changed. The item must be a valid index.
std::optional<std::string> App::copies_refused(size_t item, uint32_t copies) const {
  std::vector<JobItem> next = layout.items;
  next[item].copies = copies;
  const auto why = too_many_copies(next);
  if (!why) return std::nullopt;
  return fmt::format("Could not make {} copies of {}: {}", copies, next[item].id, *why);
}

void App::fit_piece_width() {
  if (!canvas.selection || *canvas.selection >= layout.placements.size()) return;
  Placement& p = layout.placements[*canvas.selection];
  if (p.item >= layout.items.size()) return;
  JobItem& it = layout.items[p.item];
  const double across = p.rotation.swaps_sides() ? it.height_mm : it.width_mm;
  if (across <= 0) return;
  // One factor for both sides keeps the proportions. A 300 by 200 piece lying turned has 200
  // across, so on a 600 sheet it grows threefold to 900 by 600. The size belongs to the item, so
  // its other copies grow too.
  const double k = layout.sheet_width_mm / across;
  it.width_mm *= k;
  it.height_mm *= k;
  p.x_mm = 0;
  if (auto_nest) {
    renest();
  } else {
    fit_sheet_length(layout);
  }
}

std::optional<std::string> App::artwork_do(const std::string& params_json, const std::function<void(App&, size_t)>& op) {
  vask_base::Node params;
  try {
    params = vask_base::parse_json(params_json);
  } catch (const std::exception&) {
    // Text that doesn't parse becomes null, which has no item, so the caller gets the same refusal
    // as for a missing index.
    params = vask_base::Node();
  }
  return artwork_do(params, op);
}

std::optional<std::string> App::artwork_do(const vask_base::Node& params, const std::function<void(App&, size_t)>& op) {
  // Only a plain integer names an item: 1.0 and values past the signed range count as -1.
  int64_t index = -1;
  if (const vask_base::Node* v = params.is_table() ? params.find("item") : nullptr)
    if (v->is_int() && !v->big_unsigned()) index = v->as_int();
  // The sign is tested before the cast, which would turn -1 into a huge number. The op runs only
  // with an index that is in the list.
  if (index < 0 || static_cast<uint64_t>(index) >= layout.items.size())
    return fmt::format("There's no artwork {} in the list ({} there)", index, layout.items.size());
  op(*this, static_cast<size_t>(index));
  return std::nullopt;
}

void App::remove_artwork(App& app, size_t item) {
  Layout& l = app.layout;
  l.items.erase(l.items.begin() + static_cast<ptrdiff_t>(item));
  // The item's own placements must go before the indices shift. Removing item 1 from placements 0,
  // 1, 2, 2 leaves 0, 2, 2 and then 0, 1, 1; shifting first would turn the 2s into 1s and erase
  // them as well.
  std::erase_if(l.placements, [&](const Placement& p) { return p.item == item; });
  for (Placement& p : l.placements)
    if (p.item > item) --p.item;
  app.canvas.selection.reset();
  if (app.auto_nest) {
    app.renest();
  } else {
    // Besides filling in missing copies, this shortens the sheet to what remains.
    app.place_unplaced();
  }
}

}  // namespace corvel_gui::app
