// core/prn/writer.hpp: the streaming PRN writer.
//
//   PrnWriter      header at construction, then one write_line per line top to bottom,
//                  then finish() for the PrnSummary (header, SHA-256 of the whole file, drops)
//   count_packed   per packed byte, how many of its four pixels are at levels 0, 1, 2, 3
//   write_packed_line  one line of already packed rows (counted and hashed as given), for
//                  recounting an existing file through a DiscardSink
//   pack_row       one row of levels (a byte per pixel) into 2-bit pixels, first pixel in the
//                  top bits, zero padding up to the row's length
//
// Lines are given as one row of levels per channel in file channel order, each at least
// `width` long (later entries are ignored). Levels are taken as 0..3 (only their low two
// bits are used). A writer belongs to one thread at a time and allocates nothing per line.
//
// Failures (PrnError): Io (header, rows, flush, close), ChannelCount and ShortRow (checked
// before anything of the line is written), LineCountMismatch (finish).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/prn/header.hpp"
#include "core/prn/sink.hpp"

struct evp_md_ctx_st;

namespace corvel_core::prn {

// Built once, on first use, under a once-only initialisation.
const std::array<std::array<uint8_t, 4>, 256>& count_packed();

// Packs min(width, 4 × out.size()) levels into out; every other byte of out becomes 0.
void pack_row(const uint8_t* levels, uint32_t width, std::span<uint8_t> out);

// Adds the drops of a packed row (padding included, empty bytes skipped) to counts 1..3.
void count_row(std::span<const uint8_t> packed, std::array<uint64_t, 4>& counts);

class PrnWriter {
 public:
  // Writes the 48 header bytes at once. The header is taken as the caller filled it.
  PrnWriter(std::unique_ptr<ByteSink> sink, const PrnHeader& header);
  ~PrnWriter();
  PrnWriter(PrnWriter&&) noexcept;
  PrnWriter& operator=(PrnWriter&&) noexcept;

  void write_line(std::span<const std::span<const uint8_t>> rows);
  void write_line(std::span<const std::vector<uint8_t>> rows);
  // Rows are packed channel rows in file order; their lengths are taken as given. More rows
  // than channels is ChannelCount (checked before anything is taken in).
  void write_packed_line(std::span<const std::span<const uint8_t>> rows);

  // Consumes the writer, successful or not: the sink is closed and released either way.
  PrnSummary finish();

  const PrnHeader& header() const { return header_; }
  uint32_t lines_written() const { return lines_; }

 private:
  template <class Row>
  void write_rows(std::span<const Row> rows);
  void emit_row(const uint8_t* levels, size_t channel);

  std::unique_ptr<ByteSink> sink_;
  PrnHeader header_;
  std::vector<uint8_t> row_;
  DropCounts drops_;
  evp_md_ctx_st* sha_ = nullptr;
  uint32_t lines_ = 0;
};

}  // namespace corvel_core::prn
