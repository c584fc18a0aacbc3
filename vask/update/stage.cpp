// Info.plist values through expat, and the bundle's signing team.
#include "vask/update/stage.hpp"

#include <expat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "vask/base/utf8.hpp"
#include "vask/update/tools.hpp"

namespace vask_update::stage {
namespace fs = std::filesystem;
namespace {

// A property list larger than this is not an Info.plist.
constexpr std::streamsize kMaxPlistBytes = 4 << 20;

// Unicode white space, as the property-list tool's output is trimmed.
std::string trimmed(std::string_view s) { return std::string(vask_base::trim_white_space(s)); }

// Walks <plist><dict> … </dict></plist>: the value element after <key>wanted</key> at depth 2.
struct Walk {
  std::string_view wanted;
  std::vector<std::string> stack;  // element names
  // Character data of the open child of the top dictionary. Expat may deliver one run in several
  // pieces, so chars appends and start clears.
  std::string text;
  bool key_matched = false;  // the last top-level key was the wanted one
  bool in_value = false;
  std::optional<std::string> found;
  // Set when the value after the wanted key closes, whatever its type. The callbacks then return
  // at once, so the first of two equal keys decides and the stack is no longer kept up to date.
  bool done = false;

  // start asks this before its push and end after its pop, so in both it means that the element at
  // hand is a direct child of the top dictionary.
  bool top_dict() const { return stack.size() == 2 && stack[0] == "plist" && stack[1] == "dict"; }

  static void start(void* self, const XML_Char* name, const XML_Char**) {
    auto& w = *static_cast<Walk*>(self);
    if (w.done) return;
    const bool child_of_dict = w.top_dict();
    w.stack.emplace_back(name);
    w.text.clear();
    if (child_of_dict && w.key_matched && w.stack.back() != "key") w.in_value = true;
  }
  static void end(void* self, const XML_Char*) {
    auto& w = *static_cast<Walk*>(self);
    if (w.done) return;
    const std::string name = w.stack.back();
    w.stack.pop_back();
    if (!w.top_dict()) return;
    if (name == "key") {
      w.key_matched = w.text == w.wanted;
      return;
    }
    // An array, dictionary or data value matches no case below and leaves `found` empty, but still
    // ends the walk.
    if (w.in_value) {
      static const char* const kScalar[] = {"string", "integer", "real", "date"};
      for (const char* s : kScalar)
        if (name == s) w.found = w.text;
      if (name == "true" || name == "false") w.found = name;
      w.done = true;
    }
    w.key_matched = false;
    w.in_value = false;
  }
  static void chars(void* self, const XML_Char* s, int len) {
    auto& w = *static_cast<Walk*>(self);
    // Depth 3 is plist, dict and the child itself; text nested deeper is dropped.
    if (!w.done && w.stack.size() == 3) w.text.append(s, static_cast<size_t>(len));
  }
};

}  // namespace

std::optional<std::string> parse_plist_value(std::string_view text, std::string_view key) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) return std::nullopt;
  Walk walk;
  walk.wanted = key;
  XML_SetUserData(parser.get(), &walk);
  XML_SetElementHandler(parser.get(), Walk::start, Walk::end);
  XML_SetCharacterDataHandler(parser.get(), Walk::chars);
  // No external entities or DTD subsets are ever fetched.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks this as the whole document, so a list that is cut short or malformed after the
  // value still gives nothing.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
    return std::nullopt;
  if (!walk.found) return std::nullopt;
  return trimmed(*walk.found);
}

std::optional<std::string> plist_value(const fs::path& bundle, std::string_view key) {
  std::ifstream in(bundle / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  // One byte over the cap tells a file of exactly 4194304 bytes, which is accepted, from a longer
  // one, which fills 4194305 and is refused.
  std::string text(static_cast<size_t>(kMaxPlistBytes) + 1, '\0');
  in.read(text.data(), kMaxPlistBytes + 1);
  if (in.gcount() > kMaxPlistBytes) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_plist_value(text, key);
}

std::optional<std::string> team(const fs::path& bundle) { return tools::signing_team(bundle); }

fs::path bundle_executable(const fs::path& bundle) {
  const auto name = plist_value(bundle, "CFBundleExecutable");
  // The name must be a single path component, so the result stays directly in Contents/MacOS. A
  // name like "../x" falls back to the bundle's stem, "Some" for "Some.app".
  if (name && !name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..")
    return bundle / "Contents" / "MacOS" / *name;
  return bundle / "Contents" / "MacOS" / bundle.stem();
}

}  // namespace vask_update::stage
