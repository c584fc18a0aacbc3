// SVG without its cut strokes: ids for every drawn element, the vector reader finds the cut
// elements, "stroke:none !important" is spliced into their start tags, and the result is read
// back with the renderer's cascade.
//
// Elements are edited by position. Where several elements share a cut id, each of them is
// told apart by a probe read in which their ids get distinct digit suffixes (digits after a
// name never change whether it names the cut contour), so a non-cut element that happens to
// share a cut element's id keeps its stroke.
#include "core/cutter/contour/without_cut.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "vask/artwork/artwork.hpp"
#include "vask/artwork/svg.hpp"
#include "vask/artwork/svg_tree.hpp"
#include "vask/artwork/xml.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::contour {

namespace {

namespace xml = vask_artwork::xml;
namespace svg = vask_artwork::svg;

constexpr std::string_view kWithoutCutProduct = "Tavelon";
constexpr std::string_view kNewId = "tavelon-cut-";
constexpr std::size_t kSuffixDigits = 10;
// Duplicate-id elements told apart by a probe read; past this the ambiguous ones are all
// edited (a stroke too few printed, never a cut line printed).
constexpr std::size_t kMaxProbed = 4096;

xml::Document read(std::string_view text) {
  xml::Options options;
  options.allow_dtd = true;
  try {
    return xml::parse(text, options);
  } catch (const xml::Error& e) {
    throw vask_base::Error::format("this SVG couldn't be read ({})", e.display());
  }
}

// The elements written in the text, from the root on, as indices into doc.elements.
std::vector<std::size_t> elements(const xml::Document& doc, std::string_view text) {
  std::vector<std::size_t> out;
  if (doc.elements.empty()) return out;
  const std::size_t root = doc.root().start;
  for (std::size_t i = 0; i < doc.elements.size(); ++i) {
    const std::size_t s = doc.elements[i].start;
    if (s == xml::kNoPosition || root == xml::kNoPosition || s < root || s >= text.size() || text[s] != '<') continue;
    out.push_back(i);
  }
  return out;
}

const xml::Attribute* id_attribute(const xml::Element& e) {
  for (const xml::Attribute& a : e.attributes) {
    if (a.local == "id") return &a;
  }
  return nullptr;
}

std::string suffix(std::size_t n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zu", static_cast<int>(kSuffixDigits), n);
  return buffer;
}

// Inserts the suffix of each listed element just before its id attribute's closing quote.
// Only ids written plainly in the text can be marked; the others are left out.
std::string with_suffixes(std::string_view text, const xml::Document& doc, const std::vector<std::size_t>& members,
                          std::set<std::size_t>& marked) {
  std::vector<TextEdit> edits;
  for (const std::size_t m : members) {
    const xml::Attribute* a = id_attribute(doc.elements[m]);
    if (!a || a->end == xml::kNoPosition || a->end < 2) continue;
    const std::size_t quote = a->end - 1;
    // The written value must equal the parsed one, else the suffix would land elsewhere.
    const std::size_t open = quote >= a->value.size() + 1 ? quote - a->value.size() - 1 : std::string_view::npos;
    if (open == std::string_view::npos || text.substr(open + 1, a->value.size()) != a->value ||
        text[open] != text[quote]) {
      continue;
    }
    edits.push_back({quote, quote, suffix(m)});
    marked.insert(m);
  }
  return splice(text, std::move(edits));
}

void count_stroked(const svg::Node& group, const std::set<std::string, std::less<>>& ids, std::uint32_t& count) {
  for (const svg::Node& child : group.children) {
    if (child.kind == svg::Node::Kind::Group) {
      count_stroked(child, ids, count);
    } else if (child.stroke && ids.contains(child.id)) {
      ++count;
    }
  }
}

}  // namespace

std::string splice(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
  std::string out;
  std::size_t extra = 0;
  for (const TextEdit& e : edits) extra += e.text.size();
  out.reserve(text.size() + extra);
  std::size_t at = 0;
  for (const TextEdit& e : edits) {
    const std::size_t start = std::clamp(e.start, at, text.size());
    out.append(text.substr(at, start - at));
    out.append(e.text);
    at = std::clamp(e.end, start, text.size());
  }
  out.append(text.substr(at));
  return out;
}

Rewrite svg_without_cut_strokes(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Rewrite unchanged{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, 0};
  if (!xml::is_utf8(text)) throw vask_base::Error("this SVG isn't UTF-8 text");

  // Pass A: an id for every drawn element that has none.
  std::string tagged;
  {
    const xml::Document doc = read(text);
    std::set<std::string, std::less<>> ids;
    for (const xml::Element& e : doc.elements) {
      if (const std::string* id = svg::element_id(e)) ids.insert(*id);
    }
    std::vector<TextEdit> edits;
    std::uint64_t counter = 0;
    for (const std::size_t i : elements(doc, text)) {
      const xml::Element& e = doc.elements[i];
      if (svg::element_id(e) || svg::is_layer(doc, e)) continue;
      const std::optional<std::size_t> at = svg::after_tag_name(text, e.start);
      if (!at) continue;
      std::string id;
      do {
        id = std::string(kNewId) + std::to_string(counter++);
      } while (ids.contains(id));
      edits.push_back({*at, *at, " id=\"" + id + "\""});
    }
    tagged = splice(text, std::move(edits));
  }

  vask_artwork::Artwork art;
  try {
    art = svg::import(tagged);
  } catch (const vask_artwork::Error& e) {
    if (e.which() == vask_artwork::Error::Case::SvgNothingToCut) return unchanged;
    throw vask_base::Error(e.words(kWithoutCutProduct));
  }
  std::set<std::string, std::less<>> cut_ids;
  for (const vask_artwork::ArtPath& p : art.paths) {
    if (p.cut && p.names.id) cut_ids.insert(*p.names.id);
  }
  if (cut_ids.empty()) return unchanged;

  const xml::Document doc = read(tagged);
  const std::vector<std::size_t> drawn = elements(doc, tagged);

  // The elements carrying each cut id; an id on one element names that element.
  std::map<std::string, std::vector<std::size_t>, std::less<>> holders;
  for (const std::size_t i : drawn) {
    const std::string* id = svg::element_id(doc.elements[i]);
    if (id && cut_ids.contains(*id)) holders[*id].push_back(i);
  }
  std::set<std::size_t> cut;
  std::vector<std::size_t> shared;
  for (const auto& [id, members] : holders) {
    if (members.size() == 1) {
      cut.insert(members.front());
    } else {
      shared.insert(shared.end(), members.begin(), members.end());
    }
  }
  // Probe ids: the suffixed id of each marked element, for the read-back count too.
  std::set<std::size_t> marked;
  if (!shared.empty()) {
    std::string probe;
    if (shared.size() <= kMaxProbed) probe = with_suffixes(tagged, doc, shared, marked);
    std::set<std::string, std::less<>> probe_cut;
    bool probed = false;
    if (!marked.empty()) {
      try {
        for (const vask_artwork::ArtPath& p : svg::import(probe).paths) {
          if (p.cut && p.names.id) probe_cut.insert(*p.names.id);
        }
        probed = true;
      } catch (const vask_base::Error&) {
        probed = false;
      }
    }
    for (const std::size_t m : shared) {
      const std::string* id = svg::element_id(doc.elements[m]);
      if (probed && marked.contains(m)) {
        if (probe_cut.contains(*id + suffix(m))) cut.insert(m);
      } else {
        cut.insert(m);  // not told apart: edited, as the safe side
      }
    }
    if (!probed) marked.clear();
  }

  // Pass B: the strokes out.
  std::vector<TextEdit> edits;
  std::uint32_t removed = 0;
  for (const std::size_t i : drawn) {
    if (!cut.contains(i)) continue;
    ++removed;
    const xml::Element& e = doc.elements[i];
    const xml::Attribute* style = nullptr;
    for (const xml::Attribute& a : e.attributes) {
      if (a.local == "style" && a.ns.empty()) {
        style = &a;
        break;
      }
    }
    // Important, so that no important stroke of a style sheet or of the style itself wins.
    if (style && style->end != xml::kNoPosition && style->end >= 1) {
      edits.push_back({style->end - 1, style->end - 1, ";stroke:none !important"});
    } else if (const std::optional<std::size_t> at = svg::after_tag_name(tagged, e.start)) {
      edits.push_back({*at, *at, " style=\"stroke:none !important\""});
    }
  }
  std::string result = splice(tagged, std::move(edits));

  // Read back: which cut elements still paint a stroke. Shared ids are told apart the same
  // way as above, so an uncut twin's stroke is not counted.
  std::uint32_t left = 0;
  {
    // Every cut id as written: an element an entity wrote carries it too, and was not edited.
    std::set<std::string, std::less<>> count_ids = cut_ids;
    std::string check = result;
    if (!marked.empty()) {
      const xml::Document again = read(result);
      std::set<std::size_t> marked_again;
      check = with_suffixes(result, again, shared, marked_again);
      for (const std::size_t i : cut) {
        if (marked_again.contains(i)) count_ids.insert(*svg::element_id(doc.elements[i]) + suffix(i));
      }
    }
    svg::Tree tree;
    try {
      tree = svg::parse(check);
    } catch (vask_base::Error& e) {
      e.add_context("reading the SVG back");
      throw;
    }
    count_stroked(tree.root, count_ids, left);
  }
  return Rewrite{std::vector<std::uint8_t>(result.begin(), result.end()), removed, left};
}

}  // namespace corvel_core::cutter::contour
