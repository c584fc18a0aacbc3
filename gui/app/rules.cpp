/*
 * Turns job items, pixels, pack files and paths into plain answers for the application. No state
 * is kept between calls, and the nester comes in as a function, so the regrouping of items runs
 * without a real one. Failures take two routes: a refused copy count, unreadable overrides and a
 * missing media folder end as ordinary return values, while an exception from the nester passes
 * through to the caller, who can word it here.
 */
#include "gui/app/rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/packs/overrides.hpp"
#include "core/packs/pending.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::app {

using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;
namespace fs = std::filesystem;

RenestSplit split_for_renest(const std::vector<JobItem>& items) {
  RenestSplit s;
  for (const JobItem& item : items) (item.copies > 0 ? s.nested : s.idle).push_back(item);
  return s;
}

std::optional<Layout> renested(const Layout& sheet, const Nester& nest) {
  RenestSplit s = split_for_renest(sheet.items);
  // Tested before the call, so the nester never receives an empty list.
  if (s.nested.empty()) return std::nullopt;
  // The result starts from what the nester returns; of the old sheet only the items are carried
  // over.
  Layout out = nest(std::move(s.nested));
  // Placements index the nested items, which stay first.
  for (JobItem& item : s.idle) out.items.push_back(std::move(item));
  return out;
}

std::string could_not_nest(const std::exception& e) {
  // The pointer form of the cast gives null for other exception types, which then fall back to
  // what().
  if (const auto* v = dynamic_cast<const vask_base::Error*>(&e)) return "Could not nest: " + v->display();
  return fmt::format("Could not nest: {}", e.what());
}

std::optional<std::string> too_many_copies(std::span<const JobItem> items) {
  try {
    // Only vask_base::Error counts as a refusal; another exception type would leave this function.
    corvel_core::layout::check_copies(items);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return std::nullopt;
}

std::array<uint8_t, 4> cmyk_pixel(std::span<const uint8_t, 5> px) {
  const double c = px[0] / 255.0, m = px[1] / 255.0, y = px[2] / 255.0, k = px[3] / 255.0;
  // Full black leaves 30/255 of the light, so it shows as dark grey 30, not 0.
  const double black = 1 - 225.0 / 255 * k;
  // Each ink scales the light the others let through. Full cyan with full magenta gives red 0,
  // green 0 and blue 224 * 132 / 255, rounded to 116.
  const double red = (1 - c) * (1 - 31.0 / 255 * m) * black;
  const double green = (1 - 97.0 / 255 * c) * (1 - m) * (1 - 25.0 / 255 * y) * black;
  const double blue = (1 - 31.0 / 255 * c) * (1 - 123.0 / 255 * m) * (1 - y) * black;
  auto byte = [](double v) {
    return static_cast<uint8_t>(std::min(255.0, std::round(std::clamp(v, 0.0, 1.0) * 255)));
  };
  return {byte(red), byte(green), byte(blue), px[4]};
}

std::vector<uint8_t> cmyk_thumbnail(std::span<const uint8_t> cmyka) {
  std::vector<uint8_t> out;
  out.reserve(cmyka.size() / 5 * 4);
  // Comparing i + 5 with the size keeps the fixed span inside the buffer, even for input shorter
  // than one pixel.
  for (size_t i = 0; i + 5 <= cmyka.size(); i += 5) {
    const auto px = cmyk_pixel(std::span<const uint8_t, 5>(cmyka.data() + i, 5));
    out.insert(out.end(), px.begin(), px.end());
  }
  return out;
}

std::vector<std::string> open_items(const std::optional<std::filesystem::path>& printer,
                                    const std::optional<std::filesystem::path>& media,
                                    const std::optional<std::filesystem::path>& user_folder) {
  if (!printer) return {};
  std::vector<std::filesystem::path> files{*printer};
  if (media) files.push_back(*media);
  std::vector<std::string> items = corvel_core::packs::pending_in_files(files);
  if (!user_folder) return items;
  corvel_core::packs::Overrides overrides;
  try {
    // Overrides are looked up by the printer file, yet they also clear items that came from the
    // media file.
    overrides = corvel_core::packs::Overrides::load_in(*user_folder, *printer);
  } catch (const std::exception&) {
    return items;  // overrides that can't be read verify nothing
  }
  std::erase_if(items, [&](const std::string& id) { return overrides.verified.contains(id); });
  return items;
}

std::vector<PackEntry> pack_entries(const std::vector<vask_update::legacy::PackUpdate>& updates,
                                    const corvel_core::packs::Installed& installed) {
  std::vector<PackEntry> out;
  out.reserve(updates.size());
  for (const auto& u : updates)
    out.push_back({installed.cutter_packs.contains(u.id) ? "Cutter pack" : "Printer pack", u.id, u.installed, u.offered});
  // An id outside cutter_packs is called a printer pack, even when it isn't installed at all.
  return out;
}

std::string pack_line(const PackEntry& e) { return fmt::format("{} {}: {} → {}", e.kind, e.id, e.installed, e.offered); }

std::optional<std::filesystem::path> user_media_folder(const std::optional<std::filesystem::path>& user_folder) {
  if (!user_folder) return std::nullopt;
  return *user_folder / "media";
}

std::vector<corvel_core::paths::ConfigEntry> media_presets(const std::optional<std::filesystem::path>& user_folder) {
  std::vector<corvel_core::paths::ConfigEntry> out = corvel_core::paths::list_configs("media");
  if (const auto own = user_media_folder(user_folder)) {
    std::error_code ec;
    // With an error code the constructor doesn't throw: a missing folder sets ec, the loop is
    // skipped and the shipped presets remain.
    std::filesystem::directory_iterator it(*own, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& p = it->path();
      // An error from is_regular_file skips just this entry, as the increment that follows sets ec
      // anew.
      if (p.extension() != ".toml" || p.stem().empty() || !it->is_regular_file(ec)) continue;
      out.push_back({vask_product::text::utf8_lossy(p.stem().native()), p});
    }
  }
  // Stable, so a user preset with a shipped one's stem stays in the list, right after it.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  // ".." is a part: through a link it leads elsewhere than the lexical parent.
  auto steps = [](const fs::path& p) {
    // Purely textual, with no disk access: "a/b/" yields a, b and an empty part, which is dropped,
    // while the root of "/a/b" stays a step.
    std::vector<fs::path> out;
    for (const fs::path& part : p)
      if (!part.empty() && part != ".") out.push_back(part);
    return out;
  };
  return steps(a) == steps(b);
}

}  // namespace corvel_gui::app
