/*
 * Drafts a printer description from the header of a print file, with an existing pack's
 * description as the base. closest_pack loads the printer file of each pack it is given and keeps
 * the best score; import_riin works on a copy of its base, overwrites what the header states, and
 * only then validates and serializes it. The notes compare the header with the untouched base, so
 * they show what the draft changed. Nothing is written to disk: the caller gets the draft, its
 * text and the notes.
 */
#include "core/packs/import.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/packs/overrides.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::packs {
namespace {

using config::ChannelDef;
using config::InkKind;

// Bytes that are not UTF-8 become U+FFFD, so the result can stand in the notes whatever the file
// holds.
std::string magic_text(const prn::PrnHeader& h) {
  return vask_product::text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(h.magic.data()), h.magic.size()));
}

// Position decides the ink: the first four are process colours, the rest spots, and the last is
// white if the base had white. With white, 6 gives C, M, Y, K, ch4, W and 5 gives C, M, Y, K, W;
// with 4 or fewer the first branch takes every slot and no white is drafted.
std::vector<ChannelDef> drafted_channels(uint32_t count, bool base_has_white) {
  static constexpr std::pair<const char*, InkKind::Member> kProcess[] = {
      {"C", InkKind::Cyan}, {"M", InkKind::Magenta}, {"Y", InkKind::Yellow}, {"K", InkKind::Black}};
  std::vector<ChannelDef> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ChannelDef c;
    if (i < 4) {
      c.name = kProcess[i].first;
      c.ink = kProcess[i].second;
    } else if (i + 1 == count && base_has_white) {
      c.name = "W";
      c.ink = InkKind::White;
    } else {
      c.name = fmt::format("ch{}", i);
      c.ink = InkKind::spot(*config::SpotName::make(c.name));  // "ch" and a u32: at most 12 bytes
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

std::vector<Pack> list_packs() {
  const auto home = paths::home();
  if (!home) return {};
  return list_packs_in(*home);
}

std::optional<Pack> closest_pack(const std::vector<Pack>& packs, const prn::PrnHeader& header) {
  std::optional<Pack> best;
  // Lower than the lowest score, 0, so a non-empty list yields a pack even when no description
  // loads.
  int best_score = -1;
  for (const auto& pack : packs) {
    int score = 0;
    try {
      const auto p = config::PrinterConfig::load(pack.printer_path);
      // 8 outweighs the other two together (2 + 1): a pack with the right channel count beats one
      // without it, whatever else matches.
      if (p.channels.size() == header.channels) score += 8;
      if (p.prn.xdpi == header.xdpi && p.prn.ydpi == header.ydpi) score += 2;
      if (!pack.manifest.example) score += 1;
    } catch (const vask_base::Error&) {
      score = 0;  // a description that doesn't load can still be the last resort
    }
    if (score >= best_score) {  // the later of equal scores wins
      best_score = score;
      best = pack;
    }
  }
  return best;
}

std::string comparison(std::string_view key, std::string_view pack, std::string_view file) {
  // Columns count characters, not terminal columns.
  return fmt::format("{} pack {} file {} {}", vask_base::pad_to_chars(key, 14), vask_base::pad_to_chars(pack, 12),
                     vask_base::pad_to_chars(file, 12), pack == file ? "same" : "CHANGED");
}

Imported import_riin(const prn::PrnHeader& h, const config::PrinterConfig& base, std::string_view source) {
  Imported out;
  out.printer = base;
  auto& draft = out.printer;
  const std::string magic = magic_text(h);
  out.notes.push_back(comparison("magic", base.prn.magic, magic));
  out.notes.push_back(comparison("resolution", fmt::format("{}x{}", base.prn.xdpi, base.prn.ydpi),
                                 fmt::format("{}x{}", h.xdpi, h.ydpi)));
  out.notes.push_back(comparison("passes", fmt::format("{}", base.prn.passes), fmt::format("{}", h.passes)));
  out.notes.push_back(
      comparison("field 0x28", fmt::format("{}", base.prn.field_0x28), fmt::format("{}", h.field_0x28)));
  out.notes.push_back(
      comparison("channels", fmt::format("{}", base.channels.size()), fmt::format("{}", h.channels)));

  draft.prn.magic = magic;
  draft.prn.xdpi = h.xdpi;
  draft.prn.ydpi = h.ydpi;
  draft.prn.passes = h.passes;
  draft.prn.field_0x28 = h.field_0x28;
  const std::pair<uint32_t, uint32_t> res{h.xdpi, h.ydpi};
  if (std::find(draft.prn.resolutions.begin(), draft.prn.resolutions.end(), res) == draft.prn.resolutions.end())
    draft.prn.resolutions.push_back(res);

  // An equal count keeps the base's channels as they are, order included; a different count
  // replaces the whole list.
  if (h.channels != base.channels.size()) {
    const bool white = std::any_of(base.channels.begin(), base.channels.end(),
                                   [](const ChannelDef& c) { return c.ink == InkKind::White; });
    draft.channels = drafted_channels(h.channels, white);
  }

  // A zero resolution is refused by validation below; the size note is then never shown.
  const double width_mm = h.xdpi ? double(h.width) / h.xdpi * 25.4 : 0.0;
  const double length_mm = h.ydpi ? double(h.lines) / h.ydpi * 25.4 : 0.0;
  // Set before validate(), whose messages carry the name, so a refusal names the draft and its
  // source rather than the base.
  draft.name = fmt::format("{} (drafted from {})", base.name, source);
  draft.validate();
  out.notes.push_back(fmt::format("{:<14} {:.0f} mm wide, {:.0f} mm long (the job in the file, not the printer's width)",
                                  "sample", width_mm, length_mm));
  const std::string toml = draft.serialize();
  // Only the comment needs comment_text. draft.name holds the source unaltered, as a TOML string
  // value that reads back to the same characters.
  out.text = fmt::format(
      "# Drafted by `corvel printer import` from {0}.\n"
      "# From the file (verified): prn.magic, xdpi, ydpi, passes, field_0x28 and the channel count.\n"
      "# Still to check with the calibration wizard: channel order (P1), mirror (P2), roll\n"
      "# geometry (P6), drops (P3, P11), prices (P14). They are copied from the base pack.\n\n{1}",
      comment_text(source), toml);
  return out;
}

}  // namespace corvel_core::packs
