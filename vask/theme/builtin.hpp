// vask/theme/builtin.hpp: the themes the program carries, as theme-file texts.
//
//   read_builtin     a table of (id, text) read, checked and sorted by `order`
//   classic          the 23 general themes every product offers
//   product_pair     a product key's own pair ("tavelon", "pelmo", "quillet"); any other key:
//                    an empty table
//   install_builtin  the sources a product installs, set once per process
//   mode_file        the plain "light" and "dark" themes: no tables, no options
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vask/theme/files/theme_file.hpp"

namespace vask_theme::builtin {

struct BuiltinTheme {
  std::string_view id;
  std::string_view text;
};

std::span<const BuiltinTheme> classic();
std::span<const BuiltinTheme> tavelon_pair();
std::span<const BuiltinTheme> pelmo_pair();
std::span<const BuiltinTheme> quillet_pair();
std::span<const BuiltinTheme> product_pair(std::string_view key);

// Throws files::ThemeError: "no built-in themes", "empty or duplicate theme id: {id}",
// "theme {id}: duplicate order {order}", or the file's own fault.
std::vector<files::ThemeFile> read_builtin(std::span<const BuiltinTheme> table);

// The first installation wins; later calls leave the list as it was.
void install_builtin(std::span<const BuiltinTheme> sources);
std::span<const BuiltinTheme> installed();

const files::ThemeFile* mode_file(std::string_view id);

}  // namespace vask_theme::builtin
