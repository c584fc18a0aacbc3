// core/packs/pending.hpp: the calibration items still open in shipped printer and media files.
//
// A value waiting for a calibration on the real printer carries "PENDING_PRINTER(<tag>)" on
// its line, or on a comment or header line of its table; a tag is "P" or "R" and digits.
//
//   pending_tags      one text's markers: tag to the keys it marks ("prn.xdpi", "channels",
//                     "" for a comment before any header), each key once, in order of appearance
//   display_position  a tag's place in the fixed display order (P13 P1 P2 P4 … R6 R4); 23
//                     for any tag outside it
//   pending_in_files  the tags of several files, each once, in display order; "P13" is added
//                     whenever a P item is open; unreadable files add nothing
// Pack::pending (packs.hpp) is pending_in_files of a pack's files less the verified tags.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::packs {

std::map<std::string, std::vector<std::string>> pending_tags(std::string_view text);

size_t display_position(std::string_view tag);

std::vector<std::string> pending_in_files(const std::vector<std::filesystem::path>& paths);

}  // namespace corvel_core::packs
