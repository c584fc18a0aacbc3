// core/packs/import.hpp: drafting a printer description from a PRN another RIP wrote.
//
//   list_packs     the packs of the data home found now (empty when there is none)
//   closest_pack   the pack whose printer description fits a PRN header best: 8 for the
//                  channel count, 2 for the resolution, 1 for a non-example pack; the last of
//                  equal scores wins; a description that doesn't load scores 0
//   Imported       the draft, the file text (comment header + TOML) and comparison notes
//   import_riin    the draft: the base with the file's magic, resolution, passes, field 0x28
//                  and channel count, validated and written as TOML
//   comparison     one note line "{:<14} pack {:<12} file {:<12} same|CHANGED"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/printer.hpp"
#include "core/packs/packs.hpp"
#include "core/prn/header.hpp"

namespace corvel_core::packs {

std::vector<Pack> list_packs();

std::optional<Pack> closest_pack(const std::vector<Pack>& packs, const prn::PrnHeader& header);

struct Imported {
  config::PrinterConfig printer;
  std::string text;
  std::vector<std::string> notes;
};

// Throws the validation message of the draft, or the TOML writer's error.
Imported import_riin(const prn::PrnHeader& header, const config::PrinterConfig& base, std::string_view source);

std::string comparison(std::string_view key, std::string_view pack, std::string_view file);

}  // namespace corvel_core::packs
