// core/cutter/filter/order.hpp: the "order" filter, the cut order within each page.
//
//   Order::apply   per page: with by_pass one group per pass in pass order, else one group;
//                  the knife starts at the page's origin and carries on from group to group.
//                  In a group, with inner_first, an op is held back while any op lying inside
//                  it (at any depth) is still to be cut; of the ops free to go, with
//                  nearest_neighbour the one whose entry lies nearest the knife (ties to the
//                  earlier op) goes next, entered there, else the first in group order,
//                  entered at its start. The knife then stands where the op ends: a closed
//                  op's first point, an open op's last. Never fails.
//   Entry          Start, End (the path reversed), Vertex k (a closed path turned to start at
//                  point k, same direction).
//   entry          an op's best entry from the knife, with its distance: a closed op's nearest
//                  point (the lowest index of equals); an open op's last point when its first
//                  lies strictly farther, else its first.
//   enter          an entry applied to an op's path.
//   contains       whether op j lies inside closed op i: smaller area, box within i's box,
//                  every point inside i by the even-odd rule.
//
// The record and its stored form are in settings.hpp. Work grows with the ops and points of
// a page, not their product: candidate containers are found by a sweep over the boxes, large
// outlines answer point tests from a band index of their edges, and the nearest entry comes
// from a k-d tree of the entry points of the ops free to go.
#pragma once

#include <cstddef>

#include "core/cutter/filter/settings.hpp"
#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::filter::order {

struct Entry {
  enum class Kind : uint8_t { Start, End, Vertex };
  Kind kind = Kind::Start;
  size_t vertex = 0;  // Vertex only
  bool operator==(const Entry&) const = default;
};

struct EntryChoice {
  Entry entry;
  double distance = 0;
  bool operator==(const EntryChoice&) const = default;
};

// The op has points.
EntryChoice entry(const plan::CutOp& op, plan::Point knife);
void enter(plan::CutOp& op, Entry e);
bool contains(const plan::CutOp& i, const plan::CutOp& j);

}  // namespace corvel_core::cutter::filter::order
