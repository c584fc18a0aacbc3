// Joining pieces into paths: open pieces of one layer whose ends meet within 0.001 mm
// become one path, found through a grid of 0.01 mm cells so each lookup looks at nine cells.
#include <algorithm>
#include <cmath>
#include <deque>

#include "vask/artwork/dxf.hpp"

namespace vask_artwork::dxf {

using geom::Node;
using geom::Pt;

namespace {

// The cell side must not drop below kCloseTolerance, or a matching end could lie outside the nine
// cells searched.
constexpr double kCell = 0.01;

}  // namespace

Grid::Key Grid::cell_of(Pt p) {
  // + 0.0 turns -0 into +0: equal keys must hash alike.
  return {std::floor(p.x / kCell) + 0.0, std::floor(p.y / kCell) + 0.0};
}

// Files each open piece under both its ends, so a short piece can appear twice in one cell. Closed
// and empty pieces are left out, which lets find_end read the front and back node of whatever it
// finds.
Grid::Grid(std::span<const Piece> pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.closed || piece.nodes.empty()) continue;
    for (const Pt p : {piece.nodes.front().at, piece.nodes.back().at}) {
      cells_[cell_of(p)].pieces.push_back(static_cast<std::uint32_t>(i));
    }
  }
}

Grid::Cell* Grid::find(Key key) {
  const auto it = cells_.find(key);
  return it == cells_.end() ? nullptr : &it->second;
}

// Finds the nearest end of an unused piece on the same layer within kCloseTolerance of the point.
// On equal distances the first one found stays, and at_end tells whether the piece was met at its
// last node. A null budget means the scan is not counted.
std::optional<End> find_end(Grid& grid, std::span<const Piece> pieces, const std::vector<bool>& used,
                            std::string_view layer, Pt point, Budget* budget) {
  const Grid::Key centre = Grid::cell_of(point);
  std::optional<End> best;
  double best_distance = 0;
  for (const double dx : {-1.0, 0.0, 1.0}) {
    for (const double dy : {-1.0, 0.0, 1.0}) {
      Grid::Cell* cell = grid.find({centre.first + dx, centre.second + dy});
      if (!cell) continue;
      // Pieces are mostly used in the order they were added: skip the used ones in front for good.
      while (cell->first_live < cell->pieces.size() && used[cell->pieces[cell->first_live]]) ++cell->first_live;
      // Advancing first_live is permanent, so a flag in used must never be cleared while the grid
      // lives. The charge covers the entries from here on, not the used ones just skipped.
      const std::size_t from = cell->first_live;
      std::size_t k = from;
      const auto charge = [&] {
        if (budget) budget->take_scans(k - from);
      };
      for (; k < cell->pieces.size(); ++k) {
        const std::uint32_t i = cell->pieces[k];
        if (used[i] || pieces[i].layer != layer) continue;
        const double to_start = geom::distance(pieces[i].nodes.front().at, point);
        const double to_end = geom::distance(pieces[i].nodes.back().at, point);
        // best_distance starts at 0, so the !best test is what lets the first candidate in.
        if (to_start <= kCloseTolerance && (!best || to_start < best_distance)) {
          best = End{i, false};
          best_distance = to_start;
        }
        if (to_end <= kCloseTolerance && (!best || to_end < best_distance)) {
          best = End{i, true};
          best_distance = to_end;
        }
        if (best && best_distance == 0) {  // nothing can come nearer
          // Returning skips the loop's own increment, so the current entry is added by hand before
          // charging.
          ++k;
          charge();
          return best;
        }
      }
      charge();
    }
  }
  return best;
}

namespace {

bool straight(const Node& n) { return n.bulge == 0 && !n.in && !n.out; }

// Three nodes are the least that can close, so a tiny two-node piece is not taken for a ring. Both
// growth loops stop as soon as this holds.
bool ends_meet(const std::deque<Node>& chain) {
  return chain.size() >= 3 && geom::distance(chain.back().at, chain.front().at) <= kCloseTolerance;
}

std::string joined_kind(const std::vector<Kind>& kinds) {
  if (kinds.size() == 1) return std::string(kind_name(kinds.front()));
  const bool plain = std::all_of(kinds.begin(), kinds.end(), [](Kind k) {
    return k == Kind::Line || k == Kind::Arc || k == Kind::Polyline;
  });
  return plain ? "Polyline" : "Curve";
}

}  // namespace

// Takes pieces in input order and grows each unused open one at its tail, then at its head. The
// used flags put every piece into exactly one path, and the path takes the layer of its first
// piece.
std::vector<Joined> join(std::span<const Piece> pieces, Budget* budget) {
  Grid grid(pieces);
  std::vector<bool> used(pieces.size());
  std::vector<Joined> paths;
  for (std::size_t start = 0; start < pieces.size(); ++start) {
    if (used[start]) continue;
    used[start] = true;
    const Piece& first = pieces[start];
    if (first.closed) {
      Joined path{first.nodes, true, std::string(kind_name(first.kind)), first.layer};
      mark_smooth(path.nodes);
      paths.push_back(std::move(path));
      continue;
    }
    std::deque<Node> chain(first.nodes.begin(), first.nodes.end());
    std::vector<Kind> kinds{first.kind};

    // Forwards from the chain's last point.
    while (!ends_meet(chain)) {
      const std::optional<End> found = find_end(grid, pieces, used, first.layer, chain.back().at, budget);
      if (!found) break;
      used[found->piece] = true;
      std::vector<Node> next = pieces[found->piece].nodes;
      // The new piece has to begin at the meeting point, so one met by its last node is turned
      // round.
      if (found->at_end) geom::reverse(next, false);
      // The two meeting nodes become one. It keeps its place and incoming handle but takes the
      // outgoing handle and bulge of the new piece, because those describe the segment that leaves
      // it. Two pieces of two nodes give a chain of three.
      chain.back().out = next.front().out;
      chain.back().bulge = next.front().bulge;
      chain.insert(chain.end(), next.begin() + 1, next.end());
      kinds.push_back(pieces[found->piece].kind);
    }
    // Backwards from its first point.
    while (!ends_meet(chain)) {
      const std::optional<End> found = find_end(grid, pieces, used, first.layer, chain.front().at, budget);
      if (!found) break;
      used[found->piece] = true;
      std::vector<Node> prev = pieces[found->piece].nodes;
      if (!found->at_end) geom::reverse(prev, false);
      // Mirror image of the forward step: here the last node of the new piece survives, so it
      // inherits the outgoing side of the chain's old first node before that is dropped.
      prev.back().out = chain.front().out;
      prev.back().bulge = chain.front().bulge;
      chain.pop_front();
      chain.insert(chain.begin(), prev.begin(), prev.end());
      kinds.push_back(pieces[found->piece].kind);
    }

    Joined path;
    path.kind = joined_kind(kinds);
    path.layer = first.layer;
    path.closed = ends_meet(chain);
    // A line there and back again is not a closed shape.
    if (path.closed && chain.size() == 3 && straight(chain[0]) && straight(chain[1]) && !chain[2].in) {
      path.closed = false;
    }
    if (path.closed) {
      // The last node repeats the first, so its incoming handle moves over and it is removed: four
      // lines forming a square go from five nodes to four.
      chain.front().in = chain.back().in;
      chain.pop_back();
    }
    path.nodes.assign(chain.begin(), chain.end());
    mark_smooth(path.nodes);
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace vask_artwork::dxf
