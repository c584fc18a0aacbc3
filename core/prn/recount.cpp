/*
 * Lends one line buffer to reader and writer in turn: read_line overwrites it, and the row spans,
 * set up once, show the writer the new bytes.
 */
#include "core/prn/recount.hpp"

#include <memory>
#include <vector>

#include "core/prn/sink.hpp"
#include "core/prn/writer.hpp"

namespace corvel_core::prn {

PrnSummary recount(PrnReader& reader) {
  const PrnHeader header = reader.header();
  PrnWriter writer(std::make_unique<DiscardSink>(), header);
  // Must keep its size from here on, as the spans in rows point into it.
  std::vector<uint8_t> line(reader.line_bytes(), 0);
  std::vector<std::span<const uint8_t>> rows(header.channels);
  for (size_t c = 0; c < rows.size(); ++c)
    rows[c] = std::span<const uint8_t>(line.data() + c * header.bytes_per_row, header.bytes_per_row);
  while (reader.read_line(line)) writer.write_packed_line(rows);
  return writer.finish();
}

}  // namespace corvel_core::prn
