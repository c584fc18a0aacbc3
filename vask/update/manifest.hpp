// vask/update/manifest.hpp: the signed update feed.
//
// A feed document is a JSON object whose "releases" and "packs" arrays hold signed entries:
// "<payload in Base64url>.<Ed25519 signature in Base64url>", the signature made over the
// payload's Base64url text. Each entry is checked on its own and dropped when any check
// fails; nothing here reports an error, but a caller can ask which entries went and why.
//
//   Manifest            one application release
//   PackManifest        one printer-pack update
//   signed_payload      the payload bytes of an entry whose signature checks out
//   verify              an acceptable release entry as a Manifest
//   verify_pack         an acceptable pack entry as a PackManifest
//   read_feed           the good releases of one channel and platform, newest first
//   read_packs          the good pack updates, one per id, in ascending order of id
//   sort_newest_first   stable order by version, greatest first; equal neighbours dropped
//   newest              the release to offer over a running version, if any
//   safe_name           [A-Za-z0-9._-]+, not beginning with ".", without ".."
//   address_problem     why a download address doesn't lie in a folder of the download site
//
// verify and verify_pack read the installed configuration (download_site) once a signature has
// checked out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/update/config.hpp"

namespace vask_update::manifest {

struct Manifest {
  std::string version;
  int64_t date = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string channel;
  std::string platform;
  std::string url;
  uint64_t size = 0;
  std::string sha256;
  std::string min_os;
  std::string notes;
  std::optional<std::string> min_auto;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct PackManifest {
  std::string id;
  std::string version;
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  friend bool operator==(const PackManifest&, const PackManifest&) = default;
};

// Why an entry was dropped, kept so that a check which finds nothing to offer can say what it
// left out instead of "up to date". `kid` and `version` are what the payload claims, unverified.
struct Refusal {
  enum class Check { NotSigned, UnknownKey, Signature, Payload };
  Check check = Check::NotSigned;
  std::string kid;
  std::optional<std::string> version;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Each of these fills `why` (when given) for an entry it drops.
std::optional<std::string> signed_payload(std::string_view entry, const Keys& keys, Refusal* why = nullptr);
std::optional<Manifest> verify(std::string_view entry, const Keys& keys, Refusal* why = nullptr);
std::optional<PackManifest> verify_pack(std::string_view entry, const Keys& keys, Refusal* why = nullptr);

// `dropped`, when given, receives a Refusal for every text entry that failed a check.
std::vector<Manifest> read_feed(const vask_base::Node& document, const Keys& keys, std::string_view channel,
                                std::string_view platform, std::vector<Refusal>* dropped = nullptr);
std::vector<PackManifest> read_packs(const vask_base::Node& document, const Keys& keys,
                                     std::vector<Refusal>* dropped = nullptr);

// The dropped entries in words, grouped by check and key: "1 release in the feed didn't
// verify with key k1"; `what` names the entries ("release", "pack update").
std::string describe_refusals(const std::vector<Refusal>& dropped, std::string_view what);

void sort_newest_first(std::vector<Manifest>& releases);
const Manifest* newest(const std::vector<Manifest>& releases, std::string_view running, std::string_view pass_over);

bool safe_name(std::string_view name);

// Nothing when `url` names a file in <site><folder> (`folder` empty or ending with "/"); with
// `one_file`, directly in it. The address is compared with the site after percent-decoding,
// step by step: the same scheme and host (letter case aside), the site's and the folder's steps
// first, then at least one more; a step that is empty, ".", "..", holds "..", or decodes to a
// "/", "\" or NUL, and a "%" without two hexadecimal digits, refuse it. Otherwise the reason,
// for example "its path has a \"..\" step". The site is the one given (the installed
// configuration's download_site for the callers).
// Whether `url` has the scheme and host of `site` (letter case aside).
bool on_site(std::string_view url, std::string_view site);

std::optional<std::string> address_problem(std::string_view url, std::string_view site, std::string_view folder,
                                           bool one_file);

}  // namespace vask_update::manifest
