/*
 * Wraps qpdf for the drawing reader: it opens the document, looks values up through the page tree,
 * decodes streams within a size limit and converts names and text to UTF-8. Opening and decoding
 * throw, as nothing can be drawn without them, while the small value readers answer a wrong type
 * with an empty result and leave the choice to the caller. page_content joins what decode returns
 * for each stream, and to_handle turns operands from the content stream into qpdf objects so that
 * both kinds can be read by the same code.
 */
#include "vask/artwork/pdf_objects.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/utf8.hpp"

namespace vask_artwork::pdf {
namespace {

// Ends the climb through /Parent when the page tree loops; the page itself and up to 64 ancestors
// are looked at.
constexpr int kMaxParents = 64;

// Collects decoded bytes up to a limit; past it the decoding is abandoned.
class Bounded : public Pipeline {
 public:
  Bounded() : Pipeline("bounded", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    // Compares with the room left instead of adding to the size, and the min keeps the unsigned
    // subtraction from wrapping. With a limit of 100 and 90 bytes held, 10 more fit and 11 throw.
    if (len > kMaxStreamBytes - std::min(kMaxStreamBytes, out.size())) {
      // Set before throwing, so decode can tell the cause from the flag whatever becomes of the
      // exception on its way through qpdf.
      over = true;
      throw std::length_error("stream too large");
    }
    out.append(reinterpret_cast<const char*>(data), len);
  }
  // There is no next pipeline to pass the end on to.
  void finish() override {}
  std::string out;
  bool over = false;
};

}  // namespace

Document::Document(std::span<const std::uint8_t> bytes) : qpdf_(std::make_unique<QPDF>()) {
  qpdf_->setSuppressWarnings(true);
  try {
    // qpdf reads from the caller's buffer without copying it, so the bytes must outlive the
    // Document; streams are fetched from it later.
    qpdf_->processMemoryFile("PDF", reinterpret_cast<const char*>(bytes.data()), bytes.size(), nullptr);
  } catch (const QPDFExc& e) {
    std::string message = e.getMessageDetail().empty() ? e.what() : e.getMessageDetail();
    // Kept apart from other refusals so a caller can tell that the file needs a password.
    if (e.getErrorCode() == qpdf_e_password) throw PasswordNeeded(std::move(message));
    throw Refused(std::move(message));
  }
}

const std::vector<Handle>& Document::pages() {
  try {
    // The list belongs to the QPDF object, so the reference is good only while the Document lives.
    return qpdf_->getAllPages();
  } catch (const QPDFExc& e) {
    throw Refused(e.getMessageDetail().empty() ? e.what() : e.getMessageDetail());
  }
}

std::optional<Handle> deref(Handle h) {
  if (!h.isInitialized() || h.isNull()) return std::nullopt;
  return h;
}

// The nearest value wins: the page is asked first, then its ancestors in turn, and a null counts
// as absent.
std::optional<Handle> inherited(Handle page, const std::string& key) {
  Handle node = page;
  for (int level = 0; level <= kMaxParents && node.isDictionary(); ++level) {
    if (node.hasKey(key)) {
      Handle v = node.getKey(key);
      if (!v.isNull()) return v;
    }
    node = node.getKey("/Parent");
  }
  return std::nullopt;
}

std::optional<double> number(Handle h) {
  if (h.isInteger()) return static_cast<double>(h.getIntValue());
  if (h.isReal()) {
    const double v = h.getNumericValue();
    if (std::isfinite(v)) return v;
  }
  return std::nullopt;
}

std::optional<std::array<double, 4>> rect(Handle h) {
  if (!h.isArray() || h.getArrayNItems() != 4) return std::nullopt;
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) {
    const std::optional<double> v = number(h.getArrayItem(i));
    // One bad entry rejects the whole rectangle. The corners are returned as written, not sorted.
    if (!v) return std::nullopt;
    r[static_cast<std::size_t>(i)] = *v;
  }
  return r;
}

std::optional<Handle> dict_of(Handle h) {
  if (h.isStream()) return h.getDict();
  if (h.isDictionary()) return h;
  return std::nullopt;
}

// Lists the page's dictionaries before its ancestors', an order that matters because lookups by
// name stop at the first match.
std::vector<Handle> page_resources(Handle page) {
  std::vector<Handle> out;
  Handle node = page;
  bool referenced = false;
  for (int level = 0; level <= kMaxParents && node.isDictionary(); ++level) {
    Handle r = node.getKey("/Resources");
    // A dictionary written inline counts only before the first one given by reference: a
    // page with resources of its own by reference doesn't take an ancestor's inline ones.
    if (r.isDictionary() && (r.isIndirect() || !referenced)) out.push_back(r);
    referenced = referenced || (r.isDictionary() && r.isIndirect());
    node = node.getKey("/Parent");
  }
  return out;
}

std::string decode(Handle stream) {
  if (!stream.isStream()) throw DecodeError("not a stream");
  Bounded sink;
  bool filtered = false;
  bool ok = false;
  try {
    // Run-length is one of the standard lossless filters, as a drawing may use it; only the
    // lossy image filters stay encoded.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
  } catch (const std::length_error&) {
    sink.over = true;
  } catch (const QPDFExc& e) {
    throw DecodeError(e.getMessageDetail().empty() ? e.what() : e.getMessageDetail());
  }
  if (sink.over) throw DecodeError(fmt::format("a stream decodes to more than {} bytes", kMaxStreamBytes));
  Handle filter = stream.getDict().getKey("/Filter");
  // An empty filter array means the data is stored as it is, the same as no filter.
  const bool has_filter = !filter.isNull() && !(filter.isArray() && filter.getArrayNItems() == 0);
  // When a filter is named but qpdf didn't apply it, the collected bytes are still encoded and
  // would be parsed as operators.
  if (!ok || (has_filter && !filtered)) {
    throw DecodeError(fmt::format("object {} {} R: its data can't be decoded", stream.getObjectID(),
                                  stream.getGeneration()));
  }
  return std::move(sink.out);
}

std::string page_content(Handle page) {
  Handle contents = page.getKey("/Contents");
  std::vector<Handle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  } else if (!contents.isNull()) {
    throw DecodeError("the page's contents are neither a stream nor an array");
  }
  std::string out;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].isNull()) continue;
    if (!streams[i].isStream()) throw DecodeError("a content entry isn't a stream");
    // Keeps the last token of one stream apart from the first of the next: "10" and "20 m" would
    // otherwise join into "1020 m".
    if (!out.empty()) out.push_back('\n');
    out += decode(streams[i]);
    // decode limits each stream by itself; this limits their sum.
    if (out.size() > kMaxStreamBytes) throw DecodeError("the page's content is too large");
  }
  return out;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    // The second byte's range excludes overlongs, surrogates and code points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    // k: the bytes of the well-formed prefix (the whole character when k == len).
    std::size_t k = len == 0 ? 0 : 1;
    while (k < len && i + k < n && p[i + k] >= (k == 1 ? lo : 0x80) && p[i + k] <= (k == 1 ? hi : 0xBF)) ++k;
    // E2 82 41 shows the failing case: the lead asks for three bytes, 82 fits and 41 doesn't, so k
    // is 2, one replacement is written and 41 is then read as "A".
    if (len > 0 && k == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One U+FFFD for each maximal ill-formed subpart: a lead byte and the continuation bytes
      // that may follow it, or a byte that can't start a character.
      out += "\xEF\xBF\xBD";
      // A byte that can't start a character has k = 0, and the minimum of one keeps the loop
      // moving.
      i += std::max<std::size_t>(k, 1);
    }
  }
  return out;
}

std::string name_text(Handle name) {
  if (!name.isName()) return {};
  std::string n = name.getName();
  if (!n.empty() && n.front() == '/') n.erase(0, 1);
  return utf8_lossy(n);
}

namespace {
// Whether a text string decodes: after the UTF-16 mark, whole code units with every surrogate
// paired; after the UTF-8 mark, well-formed UTF-8. qpdf passes such bytes on instead.
bool decodes(std::string_view raw) {
  if (raw.starts_with("\xFE\xFF")) {
    raw.remove_prefix(2);
    if (raw.size() % 2 != 0) return false;
    const auto unit = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(raw[i])) << 8 | static_cast<unsigned char>(raw[i + 1]);
    };
    for (std::size_t i = 0; i < raw.size(); i += 2) {
      const unsigned u = unit(i);
      // A low half with no high half before it. D83D DE00 passes as a pair and is stepped over
      // together, while either unit alone fails.
      if (u >= 0xDC00 && u <= 0xDFFF) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 2 >= raw.size()) return false;
        const unsigned low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 2;
      }
    }
    return true;
  }
  if (raw.starts_with("\xEF\xBB\xBF")) return vask_base::valid_utf8(raw.substr(3));
  // Without either mark there is nothing to verify here.
  return true;
}
}  // namespace

std::string text_string(Handle s) {
  // An undecodable string becomes empty, so a caller such as layer_of treats it as having no text.
  if (!s.isString() || !decodes(s.getStringValue())) return {};
  return s.getUTF8Value();
}

Handle to_handle(const content::Object& o) {
  using K = content::Object::Kind;
  switch (o.kind) {
    case K::Null:
      return Handle::newNull();
    case K::Bool:
      return Handle::newBool(o.boolean);
    case K::Int:
      return Handle::newInteger(o.integer);
    case K::Real:
      // Reals are written with at most six decimal places, so finer digits are lost.
      return Handle::newReal(o.real, 6);
    case K::String:
      return Handle::newString(o.bytes);
    case K::Name:
      return Handle::newName("/" + o.bytes);
    case K::Array: {
      Handle a = Handle::newArray();
      for (const content::Object& item : o.items) a.appendItem(to_handle(item));
      return a;
    }
    case K::Dict:
    case K::Image: {
      Handle d = Handle::newDictionary();
      // Stops at the shorter of the two lists. When a key is repeated the last value stays, and
      // for an image only its dictionary is converted.
      for (std::size_t i = 0; i < o.keys.size() && i < o.items.size(); ++i) {
        d.replaceKey("/" + o.keys[i], to_handle(o.items[i]));
      }
      return d;
    }
  }
  return Handle::newNull();
}

}  // namespace vask_artwork::pdf
