// core/input/svg.hpp: SVG documents, parsed and rasterised.
//
//   SvgTree        a parsed document and its size in user units (1/96 inch)
//   svg_tree_from  parses SVG bytes; relative links resolve against the file's folder
//   load_svg_data  rasterises SVG bytes at a pixel density into a straight-alpha page
//
// Linked resources load only from data: URIs and from files under the SVG's own folder;
// nothing is fetched from a network. Text renders with the installed fonts.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/input/artwork.hpp"

namespace corvel_core::input {

class SvgTree {
 public:
  struct Impl;
  explicit SvgTree(std::unique_ptr<Impl> impl);
  SvgTree(SvgTree&&) noexcept;
  SvgTree& operator=(SvgTree&&) noexcept;
  ~SvgTree();

  // The document size in user units as the renderer resolves it (single precision).
  float width() const;
  float height() const;

  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Fails with the parser's error.
SvgTree svg_tree_from(const std::filesystem::path& path, std::string_view data);

// ⌈W × dpi / 96⌉ × ⌈H × dpi / 96⌉ pixels (at least 1 × 1) over transparency, with density
// (dpi, dpi). Fails with "SVG is too large to render" for a width of 2^29 pixels or more,
// and with the memory limit's message before allocating a page beyond it.
Artwork load_svg_data(const std::filesystem::path& path, std::string_view data, double dpi);

}  // namespace corvel_core::input
