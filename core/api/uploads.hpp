// core/api/uploads.hpp: where the inline uploads of a POST /jobs body lie in its text.
//
// upload_spans finds the string value of `data_base64` in each element of the top-level
// `items` array when that string holds no escape, so that its raw bytes are its text: such
// an upload can be decoded in place, inside the body, and the JSON reader is given the body
// without it (skeleton_of), so a large upload is never held twice. Anything it doesn't
// recognise (escapes in keys or values, text that is not JSON) is left to the JSON reader;
// text that is not JSON gives no spans at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::api {

struct UploadSpan {
  size_t item;   // index in `items`
  size_t begin;  // the string's first byte after the opening quote
  size_t end;    // the closing quote
};

std::vector<UploadSpan> upload_spans(std::string_view json);

// The text with the inside of every span removed (each value becomes "").
std::string skeleton_of(std::string_view json, const std::vector<UploadSpan>& spans);

}  // namespace corvel_core::api
