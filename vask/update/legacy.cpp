/*
 * Reads the older signed update feed, remembers the last good copy, and downloads the release it
 * offers. check_with fetches a document when the last check is a day old, stores it only if
 * verify_feed accepts it, and verifies the stored text again before giving it out. compare picks
 * what is newer than the installed versions, and as_manifest turns a release into a manifest.
 * download_release checks the address, then download_file fetches into a .part file, checks its
 * SHA-256 and renames it into place. The address and staging functions read installed(), so the
 * configuration has to be installed first.
 */
#include "vask/update/legacy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/base/record.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/http.hpp"
#include "vask/product/text.hpp"
#include "vask/update/internal/text.hpp"
#include "vask/update/version.hpp"

template <>
struct vask_base::Record<vask_update::legacy::UpdateFile> {
  using T = vask_update::legacy::UpdateFile;
  static constexpr std::string_view name = "UpdateFile";
  static void fields(Fields<T>& f) {
    f.req("url", &T::url);
    f.req("sha256", &T::sha256);
    f.req("size", &T::size);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<vask_update::legacy::AppRelease> {
  using T = vask_update::legacy::AppRelease;
  static constexpr std::string_view name = "AppRelease";
  static void fields(Fields<T>& f) {
    f.req("version", &T::version);
    f.req("url", &T::url);
    f.opt("notes", &T::notes);
    f.opt("date", &T::date);
    f.opt("released", &T::released);
    f.opt("files", &T::files);
    f.opt("min_auto", &T::min_auto);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<vask_update::legacy::Feed> {
  using T = vask_update::legacy::Feed;
  static constexpr std::string_view name = "Feed";
  static void fields(Fields<T>& f) {
    f.req("v", &T::v);
    f.req("kind", &T::kind);
    f.req("iat", &T::iat);
    f.req("app", &T::app);
    f.opt("packs", &T::packs);
    f.accept_array();
  }
};

// The token is optional because a check that failed before any feed was accepted still stores its
// time.
template <>
struct vask_base::Record<vask_update::legacy::Cache> {
  using T = vask_update::legacy::Cache;
  static constexpr std::string_view name = "Cache";
  static void fields(Fields<T>& f) {
    f.req("checked", &T::checked);
    f.opt("token", &T::token);
    f.accept_array();
  }
};

namespace vask_update::legacy {
namespace {

// Serves both as the age at which the feed is asked for again and as the factor from days to
// seconds.
constexpr int64_t kDay = 86'400;
// In bytes. A longer answer is dropped whole, not cut.
constexpr size_t kFeedLimit = 65'536;

// Upper-case digits are refused, since the digest is later compared as text.
bool lower_hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// An optional "+", then decimal digits only.
template <class I>
std::optional<I> plain_integer(std::string_view s) {
  // from_chars doesn't take a leading "+", so it is removed here. The digit check then keeps out
  // "-", which from_chars would accept for a signed type.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  I v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for the type gives nothing: 4294967296 is refused as a uint32_t.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to a proleptic Gregorian date (the month's days may run over).
__int128 days_from_civil(__int128 y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year. For 1970-01-01 this
  // gives y 1969, era 4, yoe 369, mp 10, doy 306 and doe 135,080; 4 * 146,097 + 135,080 - 719,468
  // is 0.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years as well, where plain division would round towards zero; yoe
  // therefore stays within 0 to 399.
  const __int128 era = (y >= 0 ? y : y - 399) / 400;
  const __int128 yoe = y - era * 400;
  const unsigned mp = m > 2 ? m - 3 : m + 9;
  const __int128 doy = (153 * mp + 2) / 5 + d - 1;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

// A clock set before 1970 counts as 0, which the subtraction in check_with relies on.
int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<int64_t>(0, s.count());
}

// A file that can't be read gives nothing, just as a server that can't be reached does.
std::optional<std::string> read_local(const std::filesystem::path& path) {
  try {
    return vask_base::read_text(path);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

// "404 Not Found": the code with the standard reason phrase (the server's own is not shown).
std::string status_text(long status) {
  static constexpr std::pair<long, const char*> kPhrases[] = {
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {408, "Request Timeout"}, {410, "Gone"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  // A code outside the table is shown as the bare number.
  return std::to_string(status);
}

// A given client brings its own time-outs; without one, a client made for this call limits the
// whole request to 15 seconds. Throws only for an answer outside 200 to 299; other failures give
// nothing.
std::optional<std::string> fetch_http(const std::string& url, const fetch::Client* given) {
  internal::ClientSettings s;
  s.total = std::chrono::seconds(15);
  const internal::ClientCore own(std::move(s));
  const internal::ClientCore& client = given ? given->core() : own;
  std::string body;
  bool too_long = false;
  internal::Handlers h;
  h.body = [&](const char* data, size_t size) {
    // Tested before the append, so the body never grows past the limit. Returning false stops the
    // exchange.
    if (body.size() + size > kFeedLimit) {
      too_long = true;
      return false;
    }
    body.append(data, size);
    return true;
  };
  const internal::Outcome out = internal::exchange(client, url, {}, h);
  // The server was reached and said no: that is what the user needs to hear, not that it
  // couldn't be reached.
  if (out.head && (out.status < 200 || out.status > 299))
    throw vask_base::Error("the update feed answered " + status_text(out.status));
  // A body that broke off or ran past the limit counts as no answer, so a partial document never
  // gets as far as the signature check.
  if (!out.complete || too_long) return std::nullopt;
  if (!vask_product::text::valid_utf8(body)) return std::nullopt;
  return body;
}

// A version text names one folder inside the updates folder: one plain path component.
// (Joined as given, "/x" would replace the whole path and "a/b" would nest.)
bool folder_name_ok(std::string_view version) {
  // A NUL is refused as well, because the system calls take C strings and would see only the part
  // before it.
  return !version.empty() && version != "." && version != ".." && version.find('/') == std::string_view::npos &&
         version.find('\0') == std::string_view::npos;
}

std::string fail_message(const fetch::Fail& fail, const std::filesystem::path& partial) {
  using F = fetch::Fail;
  // The last branch takes whatever alternative isn't named above it, so a new kind of failure
  // would be reported as a cancelled download until it gets its own branch.
  return std::visit(
      [&](const auto& why) -> std::string {
        using W = std::decay_t<decltype(why)>;
        if constexpr (std::is_same_v<W, F::Request>) return "Couldn't download the update: " + why.error;
        else if constexpr (std::is_same_v<W, F::Status>) return "The download server answered " + std::to_string(why.code) + ".";
        else if constexpr (std::is_same_v<W, F::Mismatch>) return "The download didn't match the server's file. Try again.";
        else if constexpr (std::is_same_v<W, F::Open>) return "Couldn't write " + vask_product::text::utf8_lossy(partial.native()) + ": " + why.error;
        else if constexpr (std::is_same_v<W, F::TooBig>) return "The download is bigger than the update feed says. It was deleted.";
        else if constexpr (std::is_same_v<W, F::Write>) return "Couldn't write the download: " + why.error;
        else if constexpr (std::is_same_v<W, F::Short>)
          return "The download stopped at " + std::to_string(why.got) + " of " + std::to_string(why.expected) +
                 " bytes. It carries on from there next time.";
        else return "The download was cancelled.";  // nothing sets the flag here
      },
      fail.why);
}

}  // namespace

// The flag in the result tells whether the address came from the environment variable. A value
// there that isn't valid UTF-8 is passed over for the configured address.
FeedUrl feed_url_for(const LegacyFeed& settings) {
  if (const char* v = std::getenv(settings.feed_variable.c_str()); v && vask_product::text::valid_utf8(v))
    return {std::string(v), true};
  return {settings.feed_url, false};
}

std::optional<std::string> fetch(std::string_view url, const fetch::Client* client) {
  if (url.starts_with("file://")) return read_local(std::filesystem::path(std::string(url.substr(7))));
  if (url.find("://") != std::string_view::npos) return fetch_http(std::string(url), client);
  if (url.empty()) return std::nullopt;
  return read_local(std::filesystem::path(std::string(url)));
}

// Nothing is parsed as a feed until the signature holds. A bad signature, bad JSON and a wrong
// kind or version all give nothing alike; feed_refusal finds out which it was.
std::optional<Feed> verify_feed(std::string_view document, const Keys& keys) {
  const auto payload = manifest::signed_payload(document, keys);
  if (!payload) return std::nullopt;
  try {
    Feed feed = vask_base::from_json<Feed>(*payload);
    if (feed.v != 1 || feed.kind != "feed") return std::nullopt;
    return feed;
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

// Shortens an address to what a message should name: the path of a local file, or host and port.
// Any user name and password before "@" are left out.
std::string asked_of(std::string_view url) {
  if (url.starts_with("file://")) return std::string(url.substr(7));
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::string_view rest = url.substr(scheme + 3);
  // The host is cut off at the first "/", "?" or "#" before "@" is looked for, so an "@" in the
  // path isn't taken for the end of a user name.
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return std::string(host);
}

// Repeats the checks of verify_feed one by one to word the first that fails, and returns an empty
// text when all of them pass. The payload is read before its signature is checked only to learn
// which key it names.
std::string feed_refusal(std::string_view document, const Keys& keys) {
  const std::string_view text = internal::trim_space(document);
  const size_t dot = text.find('.');
  // A payload in Base64url never begins a JSON document.
  if (dot == std::string_view::npos || dot + 1 == text.size() || text.starts_with("{") || text.starts_with("["))
    return "the feed is not signed";
  const auto payload = internal::base64url_decode(text.substr(0, dot));
  if (!payload) return "the feed is malformed: its payload is not Base64url";
  const std::string bytes(payload->begin(), payload->end());
  std::string kid;
  try {
    const vask_base::Node node = vask_base::parse_json(bytes);
    const vask_base::Node* k = node.is_table() ? node.find("kid") : nullptr;
    if (!k || !k->is_string()) return "the feed is malformed: its payload names no key (\"kid\")";
    kid = k->as_string();
  } catch (const vask_base::Error& e) {
    return "the feed is malformed: " + e.display();
  }
  // Asked before the signature, so that an unknown key isn't reported as a signature that did not
  // verify.
  if (std::none_of(keys.begin(), keys.end(), [&](const Key& k) { return k.id == kid; }))
    return "the feed is signed with key " + vask_base::quoted(kid) + ", which is not configured";
  if (!manifest::signed_payload(document, keys))
    return "the feed's signature did not verify with key " + vask_base::quoted(kid);
  try {
    const Feed feed = vask_base::from_json<Feed>(bytes);
    if (feed.v != 1 || feed.kind != "feed")
      return fmt::format("the feed is not an update feed (kind {}, version {})", vask_base::quoted(feed.kind), feed.v);
  } catch (const vask_base::Error& e) {
    return "the feed is malformed: " + e.display();
  }
  return {};
}

// Gives the newest feed that verified, which after a failed request is the stored one. So `why`
// can be filled in although a feed is returned; it may be null, and it is left alone when nothing
// was asked or the answer was good.
std::optional<Feed> check_with(const std::filesystem::path& folder, std::string_view url, const Keys& keys, bool force,
                               const Fetcher& fetcher, Problem* why) {
  const std::filesystem::path path = folder / "updates.json";
  Cache cache;
  try {
    // A missing or damaged cache file is no error: the check goes on with an empty cache.
    cache = vask_base::from_json<Cache>(vask_base::read_file(path));
  } catch (const vask_base::Error&) {
    cache = Cache{};
  }
  // The server is asked when forced, when the last check is a full day old, or when it lies in the
  // future because the clock was set back. With `checked` at 1,000,000, a call at 1,086,399 uses
  // the cache and one at 1,086,400 asks.
  const int64_t now = now_seconds();
  // now is never negative, so now - kDay can't overflow where now - checked could.
  if (force || now < cache.checked || cache.checked <= now - kDay) {
    std::optional<std::string> text;
    std::optional<Problem> answered;
    try {
      text = fetcher(url);
    } catch (const vask_base::Error& e) {
      answered = Problem{e.display(), false};
    }
    // Only a verified document replaces the stored one. Otherwise the most exact reason wins: why
    // the document was refused, then what the server answered, and last that it couldn't be
    // reached.
    if (text && verify_feed(*text, keys)) cache.token = std::move(*text);
    else if (why && text) *why = Problem{feed_refusal(*text, keys), false};
    else if (why && answered) *why = std::move(*answered);
    else if (why) *why = Problem{"couldn't reach " + asked_of(url), true};
    // Stored after a failed attempt too, so that an unreachable server isn't asked again on every
    // call.
    cache.checked = now;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Failures to write are ignored: the feed is still returned, and only the memory of this check
    // is lost.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << vask_base::to_json(cache, false);
  }
  if (!cache.token) return std::nullopt;
  // The stored text is verified on each call, since the file may have been changed or the keys may
  // differ from those it was accepted with.
  return verify_feed(*cache.token, keys);
}

// An explicit time wins over the date text, which is read as midnight UTC: "1970-01-02" gives
// 86,400. Days up to 31 pass in every month, so "2023-02-31" counts as 3 March 2023.
std::optional<int64_t> AppRelease::released_at() const {
  if (released) return released;
  const std::string_view d = date;
  const size_t a = d.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = d.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const auto year = plain_integer<int64_t>(d.substr(0, a));
  const auto month = plain_integer<uint32_t>(d.substr(a + 1, b - a - 1));
  const auto day = plain_integer<uint32_t>(d.substr(b + 1));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // The year can be any int64_t, so the product is made in 128 bits and the range checked before
  // it is narrowed.
  const __int128 seconds = days_from_civil(*year, *month, *day) * kDay;
  if (seconds > std::numeric_limits<int64_t>::max() || seconds < std::numeric_limits<int64_t>::min())
    return std::nullopt;
  return static_cast<int64_t>(seconds);
}

// The keys come in order of preference: "macos-arm64" gives "macos-aarch64", then
// "macos-universal". A platform outside macOS gives only itself.
std::vector<std::string> AppRelease::file_keys(std::string_view platform) {
  std::string key = platform == "macos-arm64" ? std::string("macos-aarch64") : std::string(platform);
  if (!key.starts_with("macos-")) return {std::move(key)};
  return {std::move(key), "macos-universal"};
}

const UpdateFile* AppRelease::file_for(std::string_view platform) const {
  // Asked before the files are looked at: a program that installed no configuration stops
  // here even for a release that lists none.
  (void)installed();
  // An entry with a refused address, a zero size or a malformed digest is skipped, and the next
  // key gets its turn. The pointer returned leads into this release's own map, so it must not
  // outlive the release.
  for (const std::string& key : file_keys(platform)) {
    const auto it = files.find(key);
    if (it == files.end()) continue;
    const UpdateFile& f = it->second;
    if (allowed_url(f.url, version) && f.size != 0 && lower_hex64(f.sha256)) return &f;
  }
  return nullptr;
}

// Gives the reason an address is refused, or nothing when it is allowed.
std::optional<std::string> refused_address(std::string_view url, std::string_view version) {
  const std::string& site = installed().download_site;
  if (auto why = manifest::address_problem(url, site, std::string(version) + "/", false)) return why;
  // Also byte for byte, as written: what was checked is what is fetched.
  const std::string prefix = site + std::string(version) + "/";
  // With a site ending in /download/ and version 1.2.0, the address must go on after
  // /download/1.2.0/; the folder alone is refused. The site is joined as configured, so it has to
  // end in a slash.
  if (url.size() <= prefix.size() || !url.starts_with(prefix)) return "it is not written as below " + prefix;
  const size_t scheme = url.find("://");
  const std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  // Refuses two dots anywhere after the scheme, even inside a name such as "a..b", so no path step
  // can lead out of the version's folder.
  if (rest.find("..") != std::string_view::npos) return std::string("it holds \"..\"");
  return std::nullopt;
}

bool allowed_url(std::string_view url, std::string_view version) { return !refused_address(url, version); }

manifest::Manifest as_manifest(const AppRelease& release, std::string_view channel, std::string_view platform) {
  manifest::Manifest m;
  m.version = release.version;
  // An unknown date becomes the largest value, not zero, so the release never looks older than it
  // is.
  m.date = release.released_at().value_or(std::numeric_limits<int64_t>::max());
  m.channel = channel;
  m.platform = platform;
  if (const UpdateFile* f = release.file_for(platform)) {
    m.url = f->url;
    m.size = f->size;
    m.sha256 = f->sha256;
  } else {
    // Without a usable file the manifest carries the release's own address, and its size and
    // digest keep their defaults.
    m.url = release.url;
  }
  m.notes = release.notes;
  m.min_auto = release.min_auto;
  return m;
}

// Only packs that are both installed and in the feed are compared; one that is only in the feed
// isn't offered. The parameter hides the function installed() in here.
Available compare(const Feed& feed, std::string_view running, const std::map<std::string, std::string>& installed) {
  Available out;
  if (newer_loose(feed.app.version, running)) out.app = feed.app;
  for (const auto& [id, have] : installed) {
    const auto offer = feed.packs.find(id);
    if (offer != feed.packs.end() && newer_loose(offer->second, have)) out.packs.push_back({id, have, offer->second});
  }
  return out;
}

// staged_file and download_file run folder_name_ok before they call this, because the version is
// joined to the path as it stands.
std::filesystem::path staging_dir(const std::filesystem::path& user_dir, std::string_view version) {
  return user_dir / installed().updates_folder / std::filesystem::path(std::string(version));
}

// Takes what follows the last slash and accepts only a plain name. A leading dot rules out ".."
// and hidden files, and "app.zip?x=1" gives nothing because "?" isn't among the accepted
// characters.
std::optional<std::string> file_name(std::string_view url) {
  const size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty() || name.front() == '.') return std::nullopt;
  const bool ok = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '_';
  });
  if (!ok) return std::nullopt;
  return std::string(name);
}

// Finds a download that is already finished. The size is compared first because it costs one stat
// call, while the digest needs the whole file read.
std::optional<std::filesystem::path> staged_file(const std::filesystem::path& user_dir, std::string_view version,
                                                 const UpdateFile& file) {
  (void)installed();  // also when the address names no file
  const auto name = file_name(file.url);
  if (!name || !folder_name_ok(version)) return std::nullopt;
  const std::filesystem::path candidate = staging_dir(user_dir, version) / *name;
  struct stat st{};
  if (::stat(candidate.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != file.size) return std::nullopt;
  try {
    if (fetch::sha256_file(candidate) != file.sha256) return std::nullopt;
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<std::filesystem::path> staged_release(const std::filesystem::path& user_dir,
                                                    const manifest::Manifest& release) {
  return staged_file(user_dir, release.version, UpdateFile{release.url, release.sha256, release.size});
}

void prune(const std::filesystem::path& user_dir, std::string_view keep_version) {
  fetch::prune_in(user_dir / installed().updates_folder, keep_version);
}

std::filesystem::path download_file(const std::filesystem::path& user_dir, std::string_view version,
                                    const UpdateFile& file, const Progress& progress) {
  const Config& config = installed();
  const auto name = file_name(file.url);
  if (!name) throw vask_base::Error(words(config, "The update's file name isn't one {name} accepts."));
  if (!folder_name_ok(version)) throw vask_base::Error(words(config, "The update's version isn't one {name} accepts."));
  // A finished file from an earlier run is used without asking the server, and progress is
  // reported once as complete.
  if (auto staged = staged_file(user_dir, version, file)) {
    if (progress) progress(file.size, file.size);
    return *staged;
  }
  const std::filesystem::path dir = staging_dir(user_dir, version);
  // mkdir's own reason: for a file in the folder's place the library says "Not a directory".
  if (const int err = vask_base::make_folders(dir))
    throw vask_base::Error("Couldn't make " + vask_product::text::utf8_lossy(dir.native()) + ": " + vask_base::io_error(err));
  prune(user_dir, version);
  // staged_file looks only for the final name, so an unfinished download is never taken for a
  // finished one. The fixed name lets a later call find the bytes already held.
  const std::filesystem::path partial = dir / (*name + ".part");
  const auto fail = fetch::get_resuming(fetch::stall_agent(), file.url, partial, file.size,
                                        std::make_shared<std::atomic<bool>>(false),
                                        [&](uint64_t held) {
                                          if (progress) progress(held, file.size);
                                        });
  if (fail) throw vask_base::Error(fail_message(*fail, partial));
  // The wrong file is removed because a later attempt would otherwise carry on from the same bad
  // bytes.
  if (fetch::sha256_file(partial) != file.sha256) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    throw vask_base::Error(
        "The download doesn't match the update feed's fingerprint (SHA-256), so it was deleted. Nothing was installed.");
  }
  const std::filesystem::path target = dir / *name;
  // Both names are in one folder, so the rename is a single step and the final name only ever
  // shows a file whose digest matched.
  if (std::rename(partial.c_str(), target.c_str()) != 0) throw vask_base::os_error(errno);
  return target;
}

// download_file takes the address as given, so the check against the download site has to come
// before it.
std::filesystem::path download_release(const std::filesystem::path& user_dir, const manifest::Manifest& release,
                                       const Progress& progress) {
  if (!allowed_url(release.url, release.version))
    throw vask_base::Error(words(installed(), "The update's file isn't on {site}, so it wasn't downloaded."));
  return download_file(user_dir, release.version, UpdateFile{release.url, release.sha256, release.size}, progress);
}

}  // namespace vask_update::legacy
