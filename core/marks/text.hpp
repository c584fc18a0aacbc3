// core/marks/text.hpp: the built-in 5 × 7 pixel font and the texts the marks print.
//
//   glyph           the seven rows of a character's glyph packed into 64 bits: row 0 in the
//                   lowest byte, bit 4 of each row the leftmost column. Lower case folds to
//                   upper case; anything outside space to underscore gets the question mark.
//   text_bitmap     one byte a pixel (1 inked), 6 columns a character (the sixth blank, after
//                   every character), 7 rows.
//   for_each_scaled_span   the text drawn with cells of px_x × px_y device pixels: every run
//                   of inked pixels of a device row, rows top to bottom, left to right.
//   label_text      the sheet label: NAME, today's date, the sheet length ("ORDER 17  2025-03-05
//                   1234MM", two spaces between the parts).
//   label_parts     those three parts, most important first; label_text joins them.
//   char_count      the characters of a text as the font draws them.
//   today_utc       the UTC date as YYYY-MM-DD; a clock before 1970 gives 1970-01-01.
//
// Text is UTF-8; a byte that begins no valid sequence counts as one character (the fallback
// glyph). Nothing here keeps state; only the overloads without a time read the clock (the
// others take whole seconds, which reach every year a date can be written for).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/layout.hpp"

namespace corvel_core::marks {

uint64_t glyph(char32_t code_point);

struct TextBitmap {
  std::vector<uint8_t> pixels;  // row-major, stride `width`
  uint32_t width = 0;
  uint32_t height = 7;
};

TextBitmap text_bitmap(std::string_view text);

// px_x and px_y below 1 count as 1. `span` gets (device row, first column, column past the end).
void for_each_scaled_span(std::string_view text, uint32_t px_x, uint32_t px_y, int64_t x0, int64_t y0,
                          const std::function<void(int64_t row, int64_t begin, int64_t end)>& span);

std::string label_text(const layout::Layout& layout);
std::string label_text(const layout::Layout& layout, std::chrono::sys_seconds now);
std::vector<std::string> label_parts(const layout::Layout& layout);
std::vector<std::string> label_parts(const layout::Layout& layout, std::chrono::sys_seconds now);
size_t char_count(std::string_view text);

std::string today_utc();
std::string today_utc(std::chrono::sys_seconds now);

}  // namespace corvel_core::marks
