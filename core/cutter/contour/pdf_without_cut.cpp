// PDF without its cut strokes: a walk over the page's content and the forms it draws that
// turns S/s into n and B/b/B*/b* into f/f* while the stroke colour is a cut-contour spot
// colour or the content sits in a cut-contour layer; the result is loaded and walked again to
// count what still strokes.
//
// A form is walked once per cut state and resource context: a form without resources of its
// own looks names up in the resources of whatever draws it, so the same form can mean
// different colours in different places, and reusing one walk across contexts could report
// lines as taken out that still print.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/cutter/contour/without_cut.hpp"
#include "core/cutter/contour/pdf_util.hpp"
#include "vask/artwork/artwork.hpp"
#include "vask/artwork/content_stream.hpp"
#include "vask/artwork/pdf_objects.hpp"
// After pdf_objects.hpp, which settles qpdf's pointer choice.
#include <qpdf/QPDFWriter.hh>
#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::cutter::contour {

namespace {

namespace pdf = vask_artwork::pdf;
namespace content = vask_artwork::content;
using pdf::Handle;
using Resources = std::vector<Handle>;
using ObjId = std::pair<int, int>;

constexpr int kMaxFormDepth = 23;

// The entry `name` of the `category` dictionary of the first resource dictionary that has it.
std::optional<Handle> lookup(const Resources& resources, const char* category, const std::string& name) {
  const std::string key = "/" + name;
  for (const Handle& r : resources) {
    const std::optional<Handle> cat = pdf::deref(const_cast<Handle&>(r).getKey(category));
    if (!cat) continue;
    std::optional<Handle> dict = pdf::dict_of(*cat);
    if (!dict || !dict->hasKey(key)) continue;
    return pdf::deref(dict->getKey(key));
  }
  return std::nullopt;
}

std::vector<std::string> colorants(Handle space, int depth) {
  std::vector<std::string> out;
  std::optional<Handle> s = pdf::deref(space);
  if (!s || !s->isArray() || s->getArrayNItems() < 2) return out;
  std::optional<Handle> family = pdf::deref(s->getArrayItem(0));
  if (!family || !family->isName()) return out;
  const std::string f = family->getName();
  std::optional<Handle> second = pdf::deref(s->getArrayItem(1));
  if (!second) return out;
  if (f == "/Separation") {
    if (second->isName()) out.push_back(pdf::name_text(*second));
  } else if (f == "/DeviceN") {
    if (!second->isArray()) return out;
    for (int i = 0; i < second->getArrayNItems(); ++i) {
      std::optional<Handle> n = pdf::deref(second->getArrayItem(i));
      if (n && n->isName() && n->getName() != "/None") out.push_back(pdf::name_text(*n));
    }
  } else if (f == "/Indexed" && depth <= 3) {
    return colorants(*second, depth + 1);
  }
  return out;
}

bool is_cut_space(const Resources& resources, const std::string& name) {
  std::optional<Handle> space = lookup(resources, "/ColorSpace", name);
  if (!space) return false;
  if (space->isStream()) space = space->getDict();
  for (const std::string& c : colorants(*space, 0)) {
    if (vask_artwork::is_cut_contour(c)) return true;
  }
  return false;
}

// A text for the resource context: indirect dictionaries by object id, direct ones by content.
std::string context_key(const Resources& resources) {
  std::string key;
  for (const Handle& r : resources) {
    Handle h = r;
    if (h.isIndirect()) {
      key += std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()) + " R;";
    } else {
      key += h.unparse() + ";";
    }
  }
  return key;
}

struct FormUse {
  bool conflict = false;
  std::optional<std::string> content;
  std::uint32_t count = 0;
  bool stroke = false;
  std::optional<bool> layer;
  std::string context;
};

struct Cutting {
  bool stroke;
  std::optional<bool> outer_layer;
};

bool same_image(const content::Object& a, const content::Object& b) {
  if (a.kind != content::Object::Kind::Image || b.kind != content::Object::Kind::Image) return false;
  if (a.bytes != b.bytes || a.keys.size() != b.keys.size()) return false;
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    const content::Object* other = b.get(a.keys[i]);
    if (!other || !(*other == a.items[i])) return false;
  }
  return true;
}

void check_images(const std::vector<content::Operation>& ops) {
  const vask_base::Error refused("this PDF's drawing has a picture Tavelon can't write back");
  for (const content::Operation& op : ops) {
    if (op.op != "BI") continue;
    if (op.operands.size() != 1 || op.operands[0].kind != content::Object::Kind::Image) throw refused;
    std::vector<content::Operation> back;
    try {
      back = content::parse(content::encode({op}));
    } catch (const vask_base::Error&) {
      throw refused;
    }
    if (back.size() != 1 || back[0].op != "BI" || back[0].operands.size() != 1 ||
        !same_image(op.operands[0], back[0].operands[0])) {
      throw refused;
    }
  }
}

class Walker {
 public:
  std::optional<std::string> run(std::string_view bytes, const Resources& resources, bool stroke,
                                 std::optional<bool> outer_layer) {
    std::vector<content::Operation> ops;
    try {
      ops = content::parse(bytes);
    } catch (const content::SyntaxError& e) {
      throw vask_base::Error::format("this PDF's drawing couldn't be read whole ({})", e.display());
    }
    check_images(ops);
    std::vector<Cutting> saved;
    std::vector<std::optional<bool>> marked;
    bool changed = false;
    std::optional<std::string> context;  // made when a form first needs it
    auto layer_state = [&]() -> std::optional<bool> {
      for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        if (*it) return *it;
      }
      return outer_layer;
    };
    for (content::Operation& op : ops) {
      const std::string& o = op.op;
      if (o == "q") {
        saved.push_back({stroke, outer_layer});
      } else if (o == "Q") {
        if (!saved.empty()) {
          stroke = saved.back().stroke;
          outer_layer = saved.back().outer_layer;
          saved.pop_back();
        }
      } else if (o == "BMC") {
        marked.emplace_back();
      } else if (o == "BDC") {
        if (op.operands.size() >= 2 && op.operands[0].is_name("OC")) {
          marked.push_back(cut_layer(op.operands[1], resources));
        } else {
          marked.emplace_back();
        }
      } else if (o == "EMC") {
        if (!marked.empty()) marked.pop_back();
      } else if (o == "CS") {
        stroke = !op.operands.empty() && op.operands[0].kind == content::Object::Kind::Name && !resources.empty() &&
                 is_cut_space(resources, op.operands[0].bytes);
      } else if (o == "G" || o == "K" || o == "RG") {
        stroke = false;
      } else if (o == "Do") {
        if (!op.operands.empty() && op.operands[0].kind == content::Object::Kind::Name && !resources.empty()) {
          if (!context) context = context_key(resources);
          form(op.operands[0].bytes, resources, *context, stroke, layer_state());
        }
      } else if (o == "S" || o == "s" || o == "B" || o == "b" || o == "B*" || o == "b*") {
        const std::optional<bool> layer = layer_state();
        if (stroke || (layer && *layer)) {
          o == "S" || o == "s" ? op.op = "n" : o == "B" || o == "b" ? op.op = "f" : op.op = "f*";
          ++count_;
          changed = true;
        }
      }
    }
    if (!changed) return std::nullopt;
    try {
      return content::encode(ops);
    } catch (const vask_base::Error& e) {
      throw vask_base::Error::format("this PDF's drawing couldn't be written back ({})", e.display());
    }
  }

  // A form walked in several resource contexts is still one object of the file: its
  // operators count once, by its largest count.
  std::uint32_t found() const {
    std::map<ObjId, std::uint32_t> per_form;
    for (const auto& [key, use] : forms_) {
      std::uint32_t& n = per_form[key.first];
      n = std::max(n, use.count);
    }
    std::uint32_t total = count_;
    for (const auto& [id, n] : per_form) total += n;
    return total;
  }

  const std::map<std::pair<ObjId, std::string>, FormUse>& forms() const { return forms_; }

 private:
  std::optional<bool> cut_layer(const content::Object& operand, const Resources& resources) {
    std::optional<Handle> dict;
    if (operand.kind == content::Object::Kind::Name) {
      dict = lookup(resources, "/Properties", operand.bytes);
    } else {
      dict = pdf::deref(pdf::to_handle(operand));
    }
    return cut_layer_of(dict);
  }

  static std::optional<bool> cut_layer_of(std::optional<Handle> h) {
    if (!h) return std::nullopt;
    std::optional<Handle> dict = pdf::dict_of(*h);
    if (!dict || !dict->isDictionary()) return std::nullopt;
    Handle type = dict->getKey("/Type");
    if (type.isName() && type.getName() == "/OCMD") {
      std::optional<Handle> ocgs = pdf::deref(dict->getKey("/OCGs"));
      if (!ocgs) return std::nullopt;
      if (ocgs->isDictionary()) {
        dict = ocgs;
      } else if (ocgs->isArray() && ocgs->getArrayNItems() > 0) {
        dict = pdf::deref(ocgs->getArrayItem(0));
        if (!dict || !dict->isDictionary()) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    std::optional<Handle> name = pdf::deref(dict->getKey("/Name"));
    if (!name || !name->isString()) return std::nullopt;
    // A group name is text (none when it doesn't decode): a no-break or ideographic space
    // around it is white space too.
    const std::string text(vask_base::trim_white_space(pdf::text_string(*name)));
    if (text.empty()) return std::nullopt;
    return vask_artwork::is_cut_contour(text);
  }

  void form(const std::string& name, const Resources& resources, const std::string& context, bool stroke,
            std::optional<bool> drawing_layer) {
    std::optional<Handle> stream;
    const std::string key = "/" + name;
    for (const Handle& r : resources) {
      std::optional<Handle> cat = pdf::deref(const_cast<Handle&>(r).getKey("/XObject"));
      if (!cat) continue;
      std::optional<Handle> dict = pdf::dict_of(*cat);
      if (!dict || !dict->hasKey(key)) continue;
      Handle entry = dict->getKey(key);
      if (!entry.isIndirect()) continue;
      std::optional<Handle> s = pdf::deref(entry);
      if (!s || !s->isStream()) continue;
      stream = s;
      break;
    }
    if (!stream) return;
    Handle d = stream->getDict();
    Handle subtype = d.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Form") return;
    if (depth_ > kMaxFormDepth) return;

    Resources inner;
    if (std::optional<Handle> own = pdf::deref(d.getKey("/Resources"))) {
      if (std::optional<Handle> od = pdf::dict_of(*own)) inner.push_back(*od);
    }
    inner.insert(inner.end(), resources.begin(), resources.end());

    std::optional<bool> layer;
    if (d.hasKey("/OC")) {
      // A name is a property of the form's resources, as in marked content.
      Handle oc = d.getKey("/OC");
      layer = oc.isName() ? cut_layer(content::Object::name(oc.getName().substr(1)), inner)
                          : cut_layer_of(pdf::deref(oc));
    }
    if (!layer) layer = drawing_layer;

    const auto id = std::pair(ObjId(stream->getObjectID(), stream->getGeneration()), context);
    const auto it = forms_.find(id);
    if (it != forms_.end() && (it->second.conflict || (it->second.stroke == stroke && it->second.layer == layer))) {
      return;
    }
    std::string data;
    try {
      data = pdf::decode(*stream);
    } catch (const pdf::DecodeError& e) {
      throw vask_base::Error::format("this PDF's drawing couldn't be read ({})", e.display());
    }
    const std::uint32_t before = count_;
    ++depth_;
    std::optional<std::string> result = run(data, inner, stroke, layer);
    --depth_;
    const std::uint32_t inside = count_ - before;
    count_ = before;

    FormUse use{false, std::move(result), inside, stroke, layer, context};
    const auto at = forms_.find(id);  // the inner walk may have added entries
    if (at == forms_.end()) {
      forms_.emplace(id, std::move(use));
    } else if (!at->second.conflict) {
      if (at->second.content == use.content) {
        at->second = std::move(use);
      } else {
        at->second = FormUse{true, std::nullopt, std::max(at->second.count, use.count), false, std::nullopt, context};
      }
    }
  }

  std::map<std::pair<ObjId, std::string>, FormUse> forms_;
  int depth_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace

Rewrite pdf_without_cut_strokes(std::span<const std::uint8_t> bytes, std::uint32_t page) {
  try {
    // A file that opens only with a password is as encrypted as one that opens without.
    LoadedPdf loaded = [&] {
      try {
        return pdf_load(bytes);
      } catch (const PdfNeedsPassword&) {
        throw vask_base::Error("this PDF is encrypted");
      }
    }();
    pdf::Document* doc = loaded.doc.get();
    if (doc->qpdf().getTrailer().hasKey("/Encrypt")) throw vask_base::Error("this PDF is encrypted");
    Handle p = page_id(*doc, page);
    const std::string data = vask_base::with_context("reading the page's drawing", [&] { return pdf::page_content(p); });
    const Resources resources = pdf::page_resources(p);
    Walker walker;
    const std::optional<std::string> new_page = walker.run(data, resources, false, std::nullopt);
    const std::uint32_t found = walker.found();
    if (found == 0) return Rewrite{loaded.bytes, 0, 0};

    if (new_page) {
      vask_base::with_context("writing the page's drawing back", [&] {
        p.replaceKey("/Contents", Handle::newStream(&doc->qpdf(), *new_page));
      });
    }
    // A form reached in several resource contexts is rewritten only when every walk of it
    // gave the same content; otherwise it is a conflict and stays as it is.
    std::map<ObjId, std::optional<std::optional<std::string>>> outcome;  // outer nullopt: conflict
    std::map<ObjId, bool> conflict;
    for (const auto& [key, use] : walker.forms()) {
      const ObjId id = key.first;
      if (use.conflict) {
        conflict[id] = true;
        continue;
      }
      const auto it = outcome.find(id);
      if (it == outcome.end()) {
        outcome.emplace(id, use.content);
      } else if (*it->second != use.content) {
        conflict[id] = true;
      }
    }
    for (const auto& [id, content] : outcome) {
      if (conflict.contains(id) || !*content) continue;
      Handle form = doc->qpdf().getObjectByID(id.first, id.second);
      if (!form.isStream()) continue;
      form.replaceStreamData(**content, Handle::newNull(), Handle::newNull());
    }

    std::vector<std::uint8_t> written;
    vask_base::with_context("writing the PDF", [&] {
      try {
        QPDFWriter writer(doc->qpdf());
        writer.setOutputMemory();
        // Streams go out as they came: the copy is only rendered, and compressing every
        // stream of the file again (each page's images too) cost more than the render.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        written.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
      } catch (const std::exception& e) {
        throw vask_base::Error(e.what());
      }
    });

    LoadedPdf again = pdf_load(written);
    Handle p2 = page_id(*again.doc, page);
    const std::string data2 = pdf::page_content(p2);
    Walker check;
    (void)check.run(data2, pdf::page_resources(p2), false, std::nullopt);
    const std::uint32_t left = check.found();
    return Rewrite{std::move(written), left > found ? 0 : found - left, left};
  } catch (const vask_base::Error&) {
    throw;
  } catch (const std::exception&) {
    throw damaged();
  }
}

}  // namespace corvel_core::cutter::contour
