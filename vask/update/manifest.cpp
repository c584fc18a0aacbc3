/*
 * Turns the signed text entries of an update feed into release and pack records, dropping those
 * that fail a check. read_feed and read_packs walk the feed's arrays and hand each string to
 * verify or verify_pack. Both of these call signed_payload first, and only after the signature
 * holds do they read the full record and test its kind, address and hash. A Refusal filled along
 * that path keeps the reason for a drop, and describe_refusals later turns a list of them into one
 * line of text. The address helpers compare decoded path steps with the folder expected under the
 * site that installed() gives. newest then picks an update from the resulting list.
 */
#include "vask/update/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <variant>

#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/base/record.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/text.hpp"
#include "vask/update/version.hpp"

namespace vask_update::manifest {
namespace {

// The members every signed payload carries besides its record.
struct Head {
  uint32_t v = 0;
  // Has to match what the caller wants ("release" or "pack"), so an entry signed as one kind can't
  // pass as the other even though both use the same keys.
  std::string kind;
};
// Kept apart from Head because the key id is needed before the signature can be checked, when
// nothing else in the payload matters yet.
struct Kid {
  std::string kid;
};
// What an entry that failed a check says of itself, read without trusting it.
struct Claim {
  std::optional<std::string> version;
};

}  // namespace
}  // namespace vask_update::manifest

template <>
struct vask_base::Record<vask_update::manifest::Head> {
  static constexpr std::string_view name = "Head";
  static void fields(Fields<vask_update::manifest::Head>& f) {
    f.req("v", &vask_update::manifest::Head::v);
    f.req("kind", &vask_update::manifest::Head::kind);
  }
};

template <>
struct vask_base::Record<vask_update::manifest::Kid> {
  static constexpr std::string_view name = "Kid";
  static void fields(Fields<vask_update::manifest::Kid>& f) { f.req("kid", &vask_update::manifest::Kid::kid); }
};

template <>
struct vask_base::Record<vask_update::manifest::Claim> {
  static constexpr std::string_view name = "Claim";
  static void fields(Fields<vask_update::manifest::Claim>& f) { f.opt("version", &vask_update::manifest::Claim::version); }
};

template <>
struct vask_base::Record<vask_update::manifest::Manifest> {
  using M = vask_update::manifest::Manifest;
  static constexpr std::string_view name = "Manifest";
  static void fields(Fields<M>& f) {
    f.req("version", &M::version);
    f.req("date", &M::date);
    f.req("channel", &M::channel);
    f.req("platform", &M::platform);
    f.req("url", &M::url);
    f.req("size", &M::size);
    f.req("sha256", &M::sha256);
    f.req("min_os", &M::min_os);
    f.opt("notes", &M::notes);
    f.opt("min_auto", &M::min_auto);
  }
};

template <>
struct vask_base::Record<vask_update::manifest::PackManifest> {
  using P = vask_update::manifest::PackManifest;
  static constexpr std::string_view name = "PackManifest";
  static void fields(Fields<P>& f) {
    f.req("id", &P::id);
    f.req("version", &P::version);
    f.req("url", &P::url);
    f.req("sha256", &P::sha256);
    f.req("size", &P::size);
  }
};

namespace vask_update::manifest {
namespace {

// Signed payloads may nest 128 arrays or objects deep, one more than other JSON we read.
constexpr int kPayloadDepth = 128;

// Uses the same depth limit as read_payload, so a payload whose key id could be read isn't refused
// for its nesting later on.
template <class R>
R payload_record(std::string_view bytes) {
  return vask_base::from_node<R>(vask_base::parse_json(bytes, kPayloadDepth), vask_base::Source::Json);
}

// A payload read as the record R plus its head; nothing when either doesn't read.
template <class R>
std::optional<std::pair<Head, R>> read_payload(const std::string& bytes) {
  try {
    // Parsed once and read twice. Each read meets the other record's members in the same node, so
    // this relies on from_node passing over members it doesn't know.
    const vask_base::Node node = vask_base::parse_json(bytes, kPayloadDepth);
    return std::pair{vask_base::from_node<Head>(node, vask_base::Source::Json),
                     vask_base::from_node<R>(node, vask_base::Source::Json)};
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

bool lower_hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// `rest` after the prefix: a file name that is not empty and holds neither "/" nor "..".
bool plain_file_name(std::string_view rest) {
  return !rest.empty() && rest.find('/') == std::string_view::npos && rest.find("..") == std::string_view::npos;
}

// A document that isn't a table, a missing key and a value that isn't an array all give null,
// which the feed readers treat as an empty list. The pointer refers into doc.
const vask_base::Node* array_member(const vask_base::Node& doc, std::string_view key) {
  if (!doc.is_table()) return nullptr;
  const vask_base::Node* n = doc.find(key);
  return n && n->is_array() ? n : nullptr;
}

}  // namespace

namespace {

struct Address {
  std::string scheme;     // lower case
  std::string authority;  // lower case
  // A view into the text given to split_address, so that text must outlive the Address.
  std::string_view path;  // from the first "/" after the authority, maybe empty
};

// Changes ASCII letters only and doesn't depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits at the first "://" and then at the next "/". An empty scheme or authority gives nothing.
// The authority stays whole, so a port counts as part of it, and a port written out on one side
// only makes two addresses differ.
std::optional<Address> split_address(std::string_view url) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view rest = url.substr(colon + 3);
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  if (authority.empty()) return std::nullopt;
  return Address{lower(url.substr(0, colon)), lower(authority),
                 slash == std::string_view::npos ? std::string_view() : rest.substr(slash)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded steps of a path ("/a/b" gives a, b); a reason instead when one is refused.
std::variant<std::vector<std::string>, std::string> decoded_steps(std::string_view path) {
  std::vector<std::string> steps;
  if (path.empty()) return steps;
  path.remove_prefix(1);  // the leading "/"
  for (;;) {
    const size_t end = path.find('/');
    const std::string_view raw = path.substr(0, end);
    std::string step;
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '%') {
        step += raw[k];
        continue;
      }
      // Both digits must lie inside this step: in "%41" k is 0 and k + 2 is 2, below the size 3,
      // while "%4" has size 2 and is refused.
      if (k + 2 >= raw.size()) return std::string("it has a \"%\" without two hexadecimal digits");
      const int a = hex_value(raw[k + 1]), b = hex_value(raw[k + 2]);
      if (a < 0 || b < 0) return std::string("it has a \"%\" without two hexadecimal digits");
      // Decoding is done once: "%41" gives 4 * 16 + 1 = 65, "A", while "%252e" becomes the literal
      // text "%2e" and isn't decoded again.
      step += static_cast<char>(a * 16 + b);
      k += 2;
    }
    // Tested after decoding, since the raw step was cut at "/" and can only hold one that was
    // written as "%2F". The explicit length 3 keeps the NUL in the set; without it the literal
    // would end before the NUL.
    if (step.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return std::string("its path has an encoded separator");
    // A trailing "/" also ends up here: "/a/" gives "a" and then an empty step. A path of just "/"
    // is refused the same way.
    if (step.empty()) return std::string("its path has an empty step");
    if (step == "." || step.find("..") != std::string::npos) return std::string("its path has a \"..\" or \".\" step");
    steps.push_back(std::move(step));
    if (end == std::string_view::npos) return steps;
    path.remove_prefix(end + 1);
  }
}

}  // namespace

// Compares scheme and authority only, with letter case ignored; the path plays no part. False when
// either address doesn't split.
bool on_site(std::string_view url, std::string_view site) {
  const auto at = split_address(url);
  const auto home = split_address(site);
  return at && home && at->scheme == home->scheme && at->authority == home->authority;
}

// Gives nothing when url lies below folder on the site, otherwise a reason worded to follow
// "because". Steps are compared after decoding, so an escaped spelling of a folder name still
// matches it. With one_file set, exactly one step may follow the folder.
std::optional<std::string> address_problem(std::string_view url, std::string_view site, std::string_view folder,
                                           bool one_file) {
  const auto at = split_address(url);
  const auto home = split_address(site);
  if (!at || !home) return "it is not a full address";
  if (at->scheme != home->scheme || at->authority != home->authority)
    return "it is not on " + home->scheme + "://" + home->authority;
  auto steps = decoded_steps(at->path);
  if (auto* why = std::get_if<std::string>(&steps)) return *why;
  // Trailing slashes come off first because decoded_steps would refuse the empty step they leave.
  std::string_view home_path = home->path;
  while (home_path.ends_with('/')) home_path.remove_suffix(1);
  auto site_steps = decoded_steps(home_path);
  if (!std::holds_alternative<std::vector<std::string>>(site_steps)) return "the download site is not a plain address";
  auto expected = std::get<std::vector<std::string>>(std::move(site_steps));
  std::string_view rest = folder;
  // Splits folder into steps without decoding. The "/" at its end adds no step: "packs/a/1/" gives
  // packs, a, 1.
  while (!rest.empty()) {
    const size_t end = rest.find('/');
    expected.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const auto& got = std::get<std::vector<std::string>>(steps);
  // The size test comes first because std::equal reads as many steps from got as expected holds.
  // An address equal to the folder itself is refused too, as nothing follows it.
  if (got.size() <= expected.size() || !std::equal(expected.begin(), expected.end(), got.begin()))
    return "it is not below " + std::string(site) + std::string(folder);
  if (one_file && got.size() != expected.size() + 1) return "it names a folder below " + std::string(site) + std::string(folder);
  return std::nullopt;
}

// "a-1.2_b" passes; "", ".a" and "a..b" don't. With "/" and "%" left out of the allowed
// characters, a passing name is always a single path step that decodes to itself.
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

namespace {

// Read separately from the key id, so a version that doesn't read costs only the version and not
// the whole entry.
std::optional<std::string> claimed_version(const std::string& bytes) {
  try {
    return payload_record<Claim>(bytes).version;
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

// Drops the entry: records why when asked, and gives nothing.
template <class T>
std::optional<T> refuse(Refusal* why, Refusal::Check check) {
  // Sets the check alone, so the key id and version that signed_payload recorded stay in the
  // Refusal.
  if (why) why->check = check;
  return std::nullopt;
}

}  // namespace

// An entry is base64url payload, ".", base64url signature. Gives the decoded payload bytes once
// the signature holds; what they say is still for the caller to check. The key id has to be taken
// from the payload before it is verified, but it only selects among the configured keys.
std::optional<std::string> signed_payload(std::string_view entry, const Keys& keys, Refusal* why) {
  using C = Refusal::Check;
  // Clears what an earlier call left, so the same Refusal can be passed again.
  if (why) *why = Refusal{};
  const std::string_view text = internal::trim_space(entry);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return refuse<std::string>(why, C::NotSigned);
  const std::string_view payload_text = text.substr(0, dot);
  const auto payload = internal::base64url_decode(payload_text);
  if (!payload) return refuse<std::string>(why, C::NotSigned);
  std::string bytes(payload->begin(), payload->end());
  std::string kid;
  try {
    kid = payload_record<Kid>(bytes).kid;
  } catch (const vask_base::Error&) {
    return refuse<std::string>(why, C::NotSigned);
  }
  // Recorded before the key lookup so that later refusals can name them. Until the signature
  // holds, both are only the entry's own claim.
  if (why) {
    why->kid = kid;
    why->version = claimed_version(bytes);
  }
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.id == kid; });
  if (key == keys.end()) return refuse<std::string>(why, C::UnknownKey);
  const auto signature = internal::base64url_decode(text.substr(dot + 1));
  // The fixed-size span below requires exactly 64 bytes, so the length is tested before it is
  // built.
  if (!signature || signature->size() != 64) return refuse<std::string>(why, C::Signature);
  // The signature covers the encoded text before the dot, not the decoded bytes, so payload_text
  // must be passed exactly as it arrived.
  if (!internal::ed25519_verify(key->public_key, payload_text, std::span<const uint8_t, 64>(signature->data(), 64)))
    return refuse<std::string>(why, C::Signature);
  return bytes;
}

std::optional<Manifest> verify(std::string_view entry, const Keys& keys, Refusal* why) {
  using C = Refusal::Check;
  const auto bytes = signed_payload(entry, keys, why);
  if (!bytes) return std::nullopt;
  auto read = read_payload<Manifest>(*bytes);
  if (!read) return refuse<Manifest>(why, C::Payload);
  auto& [head, m] = *read;
  if (head.v != 1 || head.kind != "release" || !version(m.version)) return refuse<Manifest>(why, C::Payload);
  // Joined without a separator, so download_site has to end with "/" for the prefix to be a
  // folder.
  const std::string prefix = installed().download_site + m.version + "/";
  // starts_with must come first, or substr could throw on a short url. The literal tests see only
  // raw characters; address_problem also catches escaped ones, such as "%2F" in the file name. Its
  // reason text isn't kept, only the fact that there is one.
  if (!m.url.starts_with(prefix) || !plain_file_name(std::string_view(m.url).substr(prefix.size())) ||
      address_problem(m.url, installed().download_site, m.version + "/", true))
    return refuse<Manifest>(why, C::Payload);
  if (m.sha256.size() != 64) return refuse<Manifest>(why, C::Payload);
  // m is a structured binding, which isn't moved from implicitly, so without std::move the record
  // would be copied.
  return std::move(m);
}

std::optional<PackManifest> verify_pack(std::string_view entry, const Keys& keys, Refusal* why) {
  using C = Refusal::Check;
  const auto bytes = signed_payload(entry, keys, why);
  if (!bytes) return std::nullopt;
  auto read = read_payload<PackManifest>(*bytes);
  if (!read) return refuse<PackManifest>(why, C::Payload);
  auto& [head, p] = *read;
  const std::string prefix = installed().download_site + "packs/" + p.id + "/" + p.version + "/";
  if (!p.url.starts_with(prefix) || !safe_name(std::string_view(p.url).substr(prefix.size())) ||
      address_problem(p.url, installed().download_site, "packs/" + p.id + "/" + p.version + "/", true))
    return refuse<PackManifest>(why, C::Payload);
  if (!lower_hex64(p.sha256)) return refuse<PackManifest>(why, C::Payload);
  if (head.v != 1 || head.kind != "pack") return refuse<PackManifest>(why, C::Payload);
  // id and version already went into the prefix above, but nothing is returned until they pass
  // here. This keeps an id such as "a/b" from adding a folder level.
  if (!safe_name(p.id) || !safe_name(p.version) || p.size == 0) return refuse<PackManifest>(why, C::Payload);
  return std::move(p);
}

// Entries that fail verification go to dropped whatever their channel or platform. Verified
// entries for another channel or platform are left out without a Refusal, and so are items that
// aren't strings.
std::vector<Manifest> read_feed(const vask_base::Node& document, const Keys& keys, std::string_view channel,
                                std::string_view platform, std::vector<Refusal>* dropped) {
  std::vector<Manifest> out;
  if (const vask_base::Node* releases = array_member(document, "releases")) {
    for (const auto& item : releases->items()) {
      if (!item.is_string()) continue;
      Refusal why;
      auto m = verify(item.as_string(), keys, &why);
      if (!m && dropped) dropped->push_back(std::move(why));
      if (m && m->channel == channel && m->platform == platform) out.push_back(std::move(*m));
    }
  }
  // Runs after the filter on purpose: duplicates are judged by version alone, so another
  // platform's entry could otherwise displace the wanted one.
  sort_newest_first(out);
  return out;
}

// Keeps one pack per id; a later entry replaces the kept one only when newer_loose says its
// version is newer.
std::vector<PackManifest> read_packs(const vask_base::Node& document, const Keys& keys,
                                     std::vector<Refusal>* dropped) {
  std::map<std::string, PackManifest> kept;  // byte order of ids
  if (const vask_base::Node* packs = array_member(document, "packs")) {
    for (const auto& item : packs->items()) {
      if (!item.is_string()) continue;
      Refusal why;
      auto p = verify_pack(item.as_string(), keys, &why);
      if (!p) {
        if (dropped) dropped->push_back(std::move(why));
        continue;
      }
      auto it = kept.find(p->id);
      // The pair builds its key before its value, so the id is copied before the move empties p.
      if (it == kept.end()) kept.emplace(p->id, std::move(*p));
      else if (newer_loose(p->version, it->second.version)) it->second = std::move(*p);
    }
  }
  std::vector<PackManifest> out;
  out.reserve(kept.size());
  for (auto& [id, p] : kept) out.push_back(std::move(p));
  return out;
}

// std::unique compares neighbours only, so sorting has to come first. The sort is stable, so of
// two neighbours with the same version text the one earlier in the input stays.
void sort_newest_first(std::vector<Manifest>& releases) {
  std::stable_sort(releases.begin(), releases.end(), [](const Manifest& a, const Manifest& b) {
    // Greatest first; a version that doesn't read sorts below every triple.
    return version(a.version) > version(b.version);
  });
  const auto end = std::unique(releases.begin(), releases.end(),
                               [](const Manifest& a, const Manifest& b) { return a.version == b.version; });
  releases.erase(end, releases.end());
}

// Gives null when running doesn't read as a version or nothing is greater than it. The list
// needn't be sorted. The result points into releases and is valid only while that vector is
// unchanged.
const Manifest* newest(const std::vector<Manifest>& releases, std::string_view running, std::string_view pass_over) {
  const auto now = version(running);
  if (!now) return nullptr;
  const Manifest* best = nullptr;
  std::optional<Triple> best_v;
  for (const auto& m : releases) {
    const auto v = version(m.version);
    if (!v || *v <= *now) continue;
    if (!best || *v >= *best_v) {
      best = &m;
      best_v = v;
    }
  }
  // There is no fall back to an older release: running 1.0.0 with 1.1.0 and 1.2.0 on offer,
  // passing over 1.2.0 gives null, not 1.1.0.
  if (best && best->version == pass_over) return nullptr;
  return best;
}

// what is a singular noun that gets an "s" for counts other than 1. An empty list gives an empty
// string.
std::string describe_refusals(const std::vector<Refusal>& dropped, std::string_view what) {
  using C = Refusal::Check;
  // Grouped in the order first seen, so the text follows the feed.
  std::vector<std::pair<std::pair<C, std::string>, size_t>> groups;
  for (const Refusal& r : dropped) {
    // Entries that aren't signed share one group, since their message names no key; the others are
    // grouped by check and key id. Two unknown-key refusals for one id and one for another give
    // two parts, with counts 2 and 1.
    const std::pair<C, std::string> key{r.check, r.check == C::NotSigned ? std::string() : r.kid};
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) groups.push_back({key, 1});
    else ++it->second;
  }
  std::string out;
  for (const auto& [key, n] : groups) {
    if (!out.empty()) out += "; ";
    const std::string entries = fmt::format("{} {}{} in the feed", n, what, n == 1 ? "" : "s");
    const std::string kid = vask_base::quoted(key.second);
    switch (key.first) {
      case C::NotSigned: out += entries + (n == 1 ? " is not a signed entry" : " are not signed entries"); break;
      case C::UnknownKey:
        out += fmt::format("{} {} signed with key {}, which is not configured", entries, n == 1 ? "is" : "are", kid);
        break;
      case C::Signature: out += fmt::format("{} didn't verify with key {}", entries, kid); break;
      case C::Payload: out += fmt::format("{} verified with key {} but failed the feed's checks", entries, kid); break;
    }
  }
  return out;
}

}  // namespace vask_update::manifest
