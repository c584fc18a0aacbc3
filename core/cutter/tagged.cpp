/*
 * Takes the tag out of a record and hands back the variant's index with the values that remain, in
 * their original order. read_tagged finds the tag by the record's shape, and variant_index matches
 * it against the allowed names. The reader's failure calls must not return, since variant_index
 * has no return value after the last one.
 */
#include "core/cutter/tagged.hpp"

namespace corvel_core::cutter {

using vask_base::Node;

namespace {

size_t variant_index(const Node& value, const vask_base::Reader& r, std::span<const std::string_view> variants) {
  r.readable(value);  // a lone surrogate or 1e400 fails with the parser's reason
  if (!value.is_string()) r.invalid_type(value, "variant identifier");
  for (size_t k = 0; k < variants.size(); ++k)
    if (variants[k] == value.as_string()) return k;
  r.unknown_variant(value, value.as_string(), variants);
}

}  // namespace

TaggedContent read_tagged(const Node& n, const vask_base::Reader& r, std::string_view tag,
                          std::span<const std::string_view> variants, std::string_view enum_name) {
  TaggedContent out;
  r.readable(n);
  if (n.is_table()) {
    out.rest = Node::table();
    bool seen = false;
    for (const auto& entry : n.entries()) {
      if (entry.first != tag) {
        out.rest.entries().push_back(entry);
        continue;
      }
      // Checked before the value is looked at, so a second tag is a duplicate even if its text
      // names no variant.
      if (seen) r.duplicate_field(entry.second, tag);
      seen = true;
      out.variant = variant_index(entry.second, r, variants);
    }
    if (!seen) r.missing_field(n, tag);
  } else if (n.is_array()) {
    // Must come first, as the next lines take item 0 and copy from item 1.
    if (n.items().empty()) r.missing_field(n, tag);
    out.variant = variant_index(n.items()[0], r, variants);
    out.rest = Node::array(std::vector<Node>(n.items().begin() + 1, n.items().end()));
  } else {
    r.invalid_type(n, "internally tagged enum " + std::string(enum_name));
  }
  out.rest.pos = n.pos;
  return out;
}

}  // namespace corvel_core::cutter
