// What a PDF page paints in: its content streams are read as tokens, loosely (a stream the
// renderer draws past is read as far as it goes), following the colour spaces, images, forms,
// shadings and patterns they name through the resources in force.
#include "core/input/pdf_colour.hpp"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vask/artwork/pdf_objects.hpp"

namespace corvel_core::input {

namespace {

namespace pdf = vask_artwork::pdf;
using pdf::Handle;

// Forms in forms, patterns in patterns: deeper than this is drawn by nothing real.
constexpr int kMaxDepth = 16;

// One Found is passed by reference through the whole walk, so the page's content and its
// annotations add to the same answer and share one list of streams read.
struct Found {
  bool device_cmyk = false;  // plain DeviceCMYK
  // Keyed by bytes, not by object: the same profile embedded twice counts once, which the test for
  // exactly one profile in page_inks rests on.
  std::set<std::string> profiles;  // ICC-based CMYK, by their decoded bytes
  std::set<std::pair<int, int>> seen;  // streams already read

  bool cmyk() const { return device_cmyk || !profiles.empty(); }
};

// An ICC header names its data colour space in bytes 16 to 19. The size test comes first because
// substr throws when it starts past the end.
bool is_cmyk_profile(std::string_view icc) { return icc.size() >= 20 && icc.substr(16, 4) == "CMYK"; }

// Resources in force, innermost first.
using Resources = std::vector<Handle>;

// The first dictionary that has the name wins, so a form's own entry hides the page's entry of the
// same name. Names keep their leading slash here, as the object reader gives them.
std::optional<Handle> resource(const Resources& res, const char* kind, const std::string& name) {
  for (Handle r : res) {
    Handle dict = r.getKey(kind);
    if (!dict.isDictionary()) continue;
    if (dict.hasKey(name)) return pdf::deref(dict.getKey(name));
  }
  return std::nullopt;
}

void colour_space(Handle cs, const Resources& res, Found& found, int depth);

// A colour space operand: a name of the resources' ColorSpace, or of a device space.
void named_space(const std::string& name, const Resources& res, Found& found, int depth) {
  // Device names are settled before the resources are asked. The short form is the one inline
  // images use: "/CS /CMYK" ahead of ID arrives here as "/CMYK".
  if (name == "/DeviceCMYK" || name == "/CMYK") {
    found.device_cmyk = true;
    return;
  }
  if (auto cs = resource(res, "/ColorSpace", name)) colour_space(*cs, res, found, depth);
}

void colour_space(Handle cs, const Resources& res, Found& found, int depth) {
  // Spaces can nest in themselves, such as an Indexed space whose base is its own array; the
  // depth, raised at each nesting, ends that.
  if (depth > kMaxDepth) return;
  std::optional<Handle> h = pdf::deref(cs);
  if (!h) return;
  // A name reached here is compared with the device names only and not looked up again, so a
  // resource that names itself can't loop.
  if (h->isName()) {
    const std::string name = h->getName();
    if (name == "/DeviceCMYK" || name == "/CMYK") found.device_cmyk = true;
    return;
  }
  if (!h->isArray() || h->getArrayNItems() < 1 || !h->getArrayItem(0).isName()) return;
  const std::string family = h->getArrayItem(0).getName();
  if (family == "/ICCBased" && h->getArrayNItems() >= 2) {
    std::optional<Handle> stream = pdf::deref(h->getArrayItem(1));
    if (!stream || !stream->isStream()) return;
    // The component count is tested before decoding, so grey and RGB profiles cost no
    // decompression.
    const auto n = pdf::number(stream->getDict().getKey("/N"));
    if (!n || *n != 4) return;
    try {
      std::string icc = pdf::decode(*stream);
      if (is_cmyk_profile(icc)) found.profiles.insert(std::move(icc));
      else found.device_cmyk = true;  // four components all the same: drawn as CMYK
    } catch (const std::exception&) {
      found.device_cmyk = true;  // the renderer falls back to the alternate, DeviceCMYK
    }
  } else if ((family == "/Indexed" || family == "/I") && h->getArrayNItems() >= 2) {
    // A base given by name may be one of the resources' own, which only named_space looks up; an
    // array goes straight back through colour_space.
    Handle base = h->getArrayItem(1);
    if (base.isName()) named_space(base.getName(), res, found, depth + 1);
    else colour_space(base, res, found, depth + 1);
  } else if (family == "/Pattern" && h->getArrayNItems() >= 2) {
    colour_space(h->getArrayItem(1), res, found, depth + 1);
  }
}

// The stream's own resources go in front of the outer ones. A stream without any gets the outer
// list unchanged and so resolves its names where it is drawn.
Resources with(const Resources& outer, Handle own) {
  Resources r;
  if (auto d = pdf::deref(own); d && d->isDictionary()) r.push_back(*d);
  r.insert(r.end(), outer.begin(), outer.end());
  return r;
}

void content(const std::string& bytes, const Resources& res, Found& found, int depth);

// A stream drawn as content (a form, a tiling pattern, an appearance), once.
void stream_content(Handle stream, const Resources& outer, Found& found, int depth) {
  if (depth > kMaxDepth || !stream.isStream()) return;
  const QPDFObjGen id = stream.getObjGen();
  // Direct objects all have number 0 and would pass for one another, so they aren't recorded. The
  // rest are recorded before their content is read: a form that draws itself stops at its second
  // visit.
  if (id.getObj() != 0 && !found.seen.insert({id.getObj(), id.getGen()}).second) return;
  std::string bytes;
  try {
    bytes = pdf::decode(stream);
  } catch (const std::exception&) {
    return;
  }
  content(bytes, with(outer, stream.getDict().getKey("/Resources")), found, depth + 1);
}

void shading(Handle sh, const Resources& res, Found& found, int depth) {
  std::optional<Handle> d = pdf::dict_of(sh);
  if (d) colour_space(d->getKey("/ColorSpace"), res, found, depth);
}

void pattern(Handle p, const Resources& res, Found& found, int depth) {
  std::optional<Handle> d = pdf::dict_of(p);
  if (!d) return;
  const auto type = pdf::number(d->getKey("/PatternType"));
  // A missing type is an empty optional, equal to neither number, and is passed over. Tiling
  // patterns hand on the stream itself, since their content has to be read; a shading pattern
  // needs only its dictionary.
  if (type == 1.0) stream_content(p, res, found, depth);
  else if (type == 2.0) shading(d->getKey("/Shading"), res, found, depth);
}

void xobject(Handle x, const Resources& res, Found& found, int depth) {
  if (!x.isStream()) return;
  Handle dict = x.getDict();
  Handle subtype = dict.getKey("/Subtype");
  if (subtype.isName() && subtype.getName() == "/Image") {
    colour_space(dict.getKey("/ColorSpace"), res, found, depth);
  } else if (subtype.isName() && subtype.getName() == "/Form") {
    stream_content(x, res, found, depth);
  }
}

bool white(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
// separately.
bool delimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

// The content's tokens, strings and comments passed over; each operator sees the names
// written before it.
void content(const std::string& s, const Resources& res, Found& found, int depth) {
  // Only names are kept: in "0.2 0.4 /P1 scn" the numbers are dropped and "/P1" is the last name.
  std::vector<std::string> names;  // the operands since the last operator that are names
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (white(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '(') {
      // The loop starts on the opening bracket itself, so "(a(b)c)" takes the level through 1, 2,
      // 1 and 0, and ends at the last bracket.
      int level = 0;
      for (; i < n; ++i) {
        // The character after a backslash is skipped, so an escaped bracket doesn't change the
        // level.
        if (s[i] == '\\') ++i;
        else if (s[i] == '(') ++level;
        else if (s[i] == ')' && --level == 0) break;
      }
      // Steps over the closing bracket. A string that never closes leaves i past n, which ends the
      // outer loop.
      ++i;
    } else if (c == '<' && i + 1 < n && s[i + 1] != '<') {
      while (i < n && s[i] != '>') ++i;
      ++i;
    } else if (c == '/') {
      size_t j = i + 1;
      while (j < n && !white(s[j]) && !delimiter(s[j])) ++j;
      names.push_back(s.substr(i, j - i));
      i = j;
    } else if (delimiter(c)) {
      ++i;  // arrays and dictionaries: their names count as operands
    } else {
      size_t j = i;
      while (j < n && !white(s[j]) && !delimiter(s[j])) ++j;
      const std::string_view op(s.data() + i, j - i);
      i = j;
      // Numbers and constants are operands: continue skips the clear below, so names written
      // before them still reach the operator.
      if (op.empty() || (op[0] >= '0' && op[0] <= '9') || op[0] == '-' || op[0] == '+' || op[0] == '.' ||
          op == "true" || op == "false" || op == "null")
        continue;
      const std::string last = names.empty() ? std::string() : names.back();
      if (op == "k" || op == "K") {
        found.device_cmyk = true;
      } else if ((op == "cs" || op == "CS") && !last.empty()) {
        named_space(last, res, found, depth);
      } else if (op == "Do" && !last.empty()) {
        if (auto x = resource(res, "/XObject", last)) xobject(*x, res, found, depth);
      } else if (op == "sh" && !last.empty()) {
        if (auto sh = resource(res, "/Shading", last)) shading(*sh, res, found, depth);
      } else if ((op == "scn" || op == "SCN") && !last.empty()) {
        if (auto p = resource(res, "/Pattern", last)) pattern(*p, res, found, depth);
      } else if (op == "ID") {
        // An inline image: its colour space is the name after /CS or /ColorSpace.
        for (size_t k = 0; k + 1 < names.size(); ++k)
          if (names[k] == "/CS" || names[k] == "/ColorSpace") named_space(names[k + 1], res, found, depth);
        // The search starts just after ID, so the image's data isn't read as operators. Without an
        // EI the rest of the content is skipped.
        const size_t end = s.find("EI", i);
        i = end == std::string::npos ? n : end + 2;
      }
      // Unknown operators clear the names too: in "/GS0 gs 1 scn" the scn sees no name and looks
      // up no pattern.
      names.clear();
    }
  }
}

}  // namespace

// Walks the page's content, then its annotations, and picks a profile only once CMYK has been
// found. An exception that reaches the outer catch discards whatever was gathered and gives the
// default answer.
PageInks page_inks(std::span<const uint8_t> bytes, uint32_t index) {
  PageInks out;
  try {
    pdf::Document doc(bytes);
    const std::vector<Handle>& pages = doc.pages();
    if (index >= pages.size()) return out;
    Handle page = pages[index];
    const Resources res = pdf::page_resources(page);
    Found found;
    content(pdf::page_content(page), res, found, 0);
    if (auto annots = pdf::deref(page.getKey("/Annots")); annots && annots->isArray()) {
      for (int a = 0; a < annots->getArrayNItems(); ++a) {
        std::optional<Handle> annot = pdf::deref(annots->getArrayItem(a));
        if (!annot || !annot->isDictionary()) continue;
        std::optional<Handle> ap = pdf::deref(annot->getKey("/AP"));
        if (!ap || !ap->isDictionary()) continue;
        std::optional<Handle> normal = pdf::deref(ap->getKey("/N"));
        if (!normal) continue;
        if (normal->isStream()) {
          // The page's resources stand behind the appearance's own, and the depth is 1, as for
          // something the page itself draws.
          stream_content(*normal, res, found, 1);
        } else if (normal->isDictionary()) {
          // A dictionary holds one appearance per state, such as a check box's on and off; each is
          // read, whichever is showing.
          for (const std::string& key : normal->getKeys())
            if (auto state = pdf::deref(normal->getKey(key))) stream_content(*state, res, found, 1);
        }
      }
    }
    out.cmyk = found.cmyk();
    if (!out.cmyk) return out;
    Handle intents = doc.qpdf().getRoot().getKey("/OutputIntents");
    if (auto list = pdf::deref(intents); list && list->isArray() && list->getArrayNItems() >= 1) {
      if (auto first = pdf::deref(list->getArrayItem(0)); first && first->isDictionary()) {
        if (auto profile = pdf::deref(first->getKey("/DestOutputProfile")); profile && profile->isStream()) {
          try {
            // Decoding has its own try: a damaged output profile leaves out.profile empty and the
            // CMYK answer intact, and the choice below still runs.
            const std::string icc = pdf::decode(*profile);
            if (is_cmyk_profile(icc)) out.profile = std::vector<uint8_t>(icc.begin(), icc.end());
          } catch (const std::exception&) {
          }
        }
      }
    }
    // With one ICC profile and a single k operator on the page, device_cmyk is set and no profile
    // is given; two different profiles give none either.
    if (!out.profile && !found.device_cmyk && found.profiles.size() == 1)
      out.profile = std::vector<uint8_t>(found.profiles.begin()->begin(), found.profiles.begin()->end());
  } catch (const std::exception&) {
    return PageInks{};
  }
  return out;
}

}  // namespace corvel_core::input
