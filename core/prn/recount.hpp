// core/prn/recount.hpp: the drop counts and digest of an existing PRN file.
//
//   recount   streams the rest of an open reader's lines through a PrnWriter over a DiscardSink;
//             the summary is what the RIP reported when it wrote the file (same drops, same
//             SHA-256 of the whole file, header included)
//
// Memory stays at one line whatever the file's length. Reader and writer failures are their
// PrnError.
#pragma once

#include "core/prn/header.hpp"
#include "core/prn/reader.hpp"

namespace corvel_core::prn {

PrnSummary recount(PrnReader& reader);

}  // namespace corvel_core::prn
