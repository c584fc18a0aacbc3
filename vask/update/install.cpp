// The self-update installer: the install, going back, the bundle checks and the launch.
//
// [SECTION] Small file-system steps
// [SECTION] Bundle checks and launch
// [SECTION] Waits and moves
// [SECTION] Going back
// [SECTION] The install
#include "vask/update/install.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/product.hpp"
#include "vask/product/text.hpp"
#include "vask/update/config.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/install_seams.hpp"
#include "vask/update/internal/text.hpp"
#include "vask/update/stage.hpp"

// POSIX keeps the environment here as "NAME=value" strings ended by a null pointer. relaunch_env
// and open_command walk it, since getenv can only look up a name that is already known.
extern char** environ;

namespace vask_update::helper {
namespace fs = std::filesystem;
using vask_base::Error;
using Clock = std::chrono::steady_clock;

namespace {

// [SECTION] Small file-system steps

// Removes a folder and what it holds, errors ignored. std::filesystem::remove_all never
// follows a symbolic link: a link is removed as a link, at the top as well as inside.
void remove_tree(const fs::path& p) {
  // The error-code form reports a failure in `ec` instead of throwing it, which ~PrivateDir and
  // the undo step in apply_install depend on.
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Turns the system's error number into the message tail: 13 reads "Permission denied (os error
// 13)".
std::string os_text(const std::error_code& ec) { return vask_base::io_error(ec.value()); }

// `prefix` goes straight before the system's text, so it has to bring its own ": ".
void rename_or_throw(const fs::path& from, const fs::path& to, std::string_view prefix) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw Error(std::string(prefix) + os_text(ec));
}

// A path in a message: text, as "pending.json" must hold it (U+FFFD for bytes that aren't UTF-8).
std::string shown(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// "X/Tavelon.app" gives "X/Tavelon.failed". Being a sibling of the bundle, it can be reached by a
// plain rename. The copy is needed because replace_extension changes the path it is called on.
fs::path failed_of(const fs::path& bundle) { return fs::path(bundle).replace_extension("failed"); }

// "a/b.app/" and "a/b.app/." name b.app: a folder as a shell completes it is the same bundle.
fs::path without_trailing(fs::path p) {
  while (p.has_relative_path() && (!p.has_filename() || p.filename() == ".")) p = p.parent_path();
  // "a/b.app/" has an empty last part and "a/b.app/." has ".", so each loses one part and ends as
  // "a/b.app". The has_relative_path test ends the loop at "/", which is its own parent and would
  // otherwise repeat forever.
  return p;
}

// Compares whole path parts, so "/u/updates-old/x" is not inside "/u/updates", though a text
// prefix test would say so. The root itself doesn't count as inside. ".." and links aren't
// resolved here: both paths must already be canonical.
bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();
}

// A folder only this process's user can enter, removed with its contents at the end.
class PrivateDir {
 public:
  explicit PrivateDir(const fs::path& parent) {
    // mkdtemp overwrites the six X's in this buffer with a unique ending and creates the folder
    // with mode 0700. `parent` must exist. If it fails the constructor throws, so the destructor
    // doesn't run and nothing is removed.
    std::string tmpl = (parent / ".install-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw Error("Can't read the update: " + vask_base::io_error(errno));
    path_ = tmpl;
  }
  ~PrivateDir() { remove_tree(path_); }
  // A copy would hold the same path, and the first of the two to be destroyed would delete the
  // folder under the other.
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string page_without_scheme(const Config& c) {
  const std::string& page = c.download_page;
  const size_t at = page.find("://");
  return at == std::string::npos ? page : page.substr(at + 3);
}

}  // namespace

fs::path started_path(const fs::path& data) { return data / installed().updates_folder / "last-start-ok"; }

// Leaves the "from" field empty, unlike the record of a rollback, which names the version that was
// restored.
void note_failure(const fs::path& data, std::string_view version, std::string_view message) {
  write_pending(data, Pending{std::string(version), "", std::string(message), ""});
}

// [SECTION] Bundle checks and launch

std::optional<std::string> check_bundle(const fs::path& bundle, std::string_view version,
                                        const std::optional<fs::path>& running, bool signatures) {
  // Returns the text of the first check that fails, and an empty optional for a pass. Presence,
  // identifier and version come first; the signature and team are looked at only for a bundle that
  // got through those.
  const Config& c = installed();
  std::error_code ec;
  if (!fs::is_regular_file(bundle / "Contents" / "Info.plist", ec))
    return fmt::format("The update doesn't contain {}.", c.bundle_name);
  // A missing identifier is an empty optional, which equals no string, so such a bundle is refused
  // too.
  if (stage::plist_value(bundle, "CFBundleIdentifier") != c.bundle_id)
    return words(c, "The update isn't {name} (wrong bundle identifier).");
  const std::string found = stage::plist_value(bundle, "CFBundleShortVersionString").value_or("");
  if (found != version) return fmt::format("The update says it's version {}, not {}.", found, version);
  if (!signatures) return std::nullopt;
  // Only a signature that was checked and holds passes; "not checked" is no pass.
  if (tools::verify_signature(bundle) != tools::Signature::Valid)
    return std::string("The update's code signature doesn't check out.");
  // One sentence covers three cases: no running bundle to compare with, a running bundle without a
  // team, and a new bundle whose team is missing or different. An unknown team on either side is a
  // refusal, not a match.
  const std::string other = words(c, "The update isn't signed by the same developer as this copy of {name}.");
  if (!running) return other;
  const auto ours = stage::team(*running);
  if (!ours) return other;
  const auto theirs = stage::team(bundle);
  if (!theirs || *theirs != *ours) return other;
  return std::nullopt;
}

void check_target(const fs::path& bundle) {
  const Config& c = installed();
  // A path ending in "/" has an empty filename and fails here, which is why apply_install strips
  // it beforehand. symlink_status looks at the entry itself, so a link to a genuine bundle is
  // refused as well.
  const fs::path name = bundle.filename();
  std::error_code ec;
  const bool ok = name.extension() == ".app" && !name.stem().empty() &&
                  fs::symlink_status(bundle, ec).type() == fs::file_type::directory &&
                  stage::plist_value(bundle, "CFBundleIdentifier") == c.bundle_id;
  if (!ok)
    throw Error(fmt::format("{} isn't a {} application bundle, so nothing was changed.", shown(bundle),
                            c.product.name));
}

std::vector<std::pair<std::string, std::string>> relaunch_env() {
  const Config& c = installed();
  const std::string& prefix = c.product.env_prefix;
  const std::string secret = prefix + "API_KEY";  // the job service's key never travels
  std::vector<std::pair<std::string, std::string>> out;
  // A configured list replaces the prefix scan completely: an empty list passes nothing on. Its
  // names needn't carry the prefix, unset ones are skipped, and the key is held back even when
  // listed.
  if (c.relaunch_env) {
    for (const std::string& name : *c.relaunch_env) {
      const char* v = std::getenv(name.c_str());
      if (v && name != secret && internal::valid_utf8(v)) out.emplace_back(name, v);
    }
    return out;
  }
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Only the first "=" divides the entry, so a value may contain more of them. "CORVEL_HOME=/h"
    // splits at 11 into "CORVEL_HOME" and "/h".
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name(entry.substr(0, eq));
    const std::string value(entry.substr(eq + 1));
    if (name.starts_with(prefix) && name != secret && internal::valid_utf8(name) && internal::valid_utf8(value))
      out.emplace_back(name, value);
  }
  return out;
}

tools::Launch open_command(const fs::path& bundle) {
  const std::string& prefix = installed().product.env_prefix;
  tools::Launch l{stage::bundle_executable(bundle), {}, {}};
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    // Every variable with the product's prefix is dropped here, the API key among them.
    // relaunch_env then adds back those that may travel.
    if (eq == std::string_view::npos || entry.starts_with(prefix)) continue;
    l.env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (auto& pair : relaunch_env()) l.env.push_back(std::move(pair));
  return l;
}

void open(const fs::path& bundle) {
  // Returning here looks like a launch to the caller: an install with a start wait still waits for
  // the marker, and goes back when none comes.
  if (std::getenv((installed().product.env_prefix + "NO_RELAUNCH").c_str())) return;
  tools::launch(open_command(bundle));  // its outcome is not reported
}

void relaunch(const fs::path& bundle) { open(bundle); }

// [SECTION] Waits and moves

void wait_for_quit(uint32_t pid, std::chrono::milliseconds limit) {
  const Config& c = installed();
  // A steady clock, so setting the system time neither shortens nor stretches the wait.
  const auto start = Clock::now();
  for (;;) {
    tools::ProcessState state;
    try {
      state = tools::process_state(pid);
    } catch (const Error& e) {
      // An unknown state counts as a failure, not as ended, so the bundle isn't swapped while its
      // program may still be running.
      throw Error(fmt::format("Couldn't tell whether {} has quit ({}), so the update wasn't installed.",
                              c.product.name, e.display()));
    }
    // Tested before the limit, so a process that has ended passes even when the time is already
    // up. With a limit of 300 ms the checks fall at about 0, 250 and 500 ms, and the last one
    // throws.
    if (state == tools::ProcessState::Ended) return;
    if (Clock::now() - start > limit)
      throw Error(words(c, "{name} didn't quit, so the update wasn't installed. Quit it and try again."));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

bool wait_for_start(const fs::path& data, std::string_view version, uint64_t seconds) {
  const auto start = Clock::now();
  for (;;) {
    // Whole seconds, rounded down, and tested before the file is read: 0 seconds returns false
    // even when the marker is already there, and 1 second allows reads at about 0 and 500 ms.
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    if (static_cast<uint64_t>(passed) >= seconds) return false;
    std::ifstream in(started_path(data), std::ios::binary);
    // A missing marker is the normal state until the new version has started, so it only means
    // another round. So does a marker that names another version.
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      if (vask_base::trim_white_space(text) == version) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void move_dir(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  // A rename can't cross file systems, hence the copy. `from` goes only after a complete copy. A
  // failed copy may leave part of the tree at `to`, which the caller has to remove, as
  // apply_install does.
  if (!tools::copy_tree(from, to)) throw Error("copying the new version failed");
  remove_tree(from);
}

// [SECTION] Going back

std::string rollback_via(const fs::path& bundle, const fs::path& data, std::string_view version,
                         std::string_view note, const internal::Rename& rename);
std::string rollback_via(const fs::path& bundle, const fs::path& data, std::string_view version,
                         std::string_view note, const internal::Rename& rename) {
  // The swap takes three steps: the bundle moves aside to ".failed", the kept version moves into
  // its place, and the one set aside is deleted. `rename` is passed in so that a test can make a
  // chosen step fail.
  const fs::path kept = previous_of(bundle);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(kept, ec))) throw Error("There's no previous version to go back to.");
  // Both folders are this product's before either is moved or deleted.
  const bool present = fs::exists(fs::symlink_status(bundle, ec));
  // The bundle may be absent, and then the kept version just moves in. check_target is skipped in
  // that case, so the extension is tested again below.
  if (present) check_target(bundle);
  if (bundle.extension() != ".app" || stage::plist_value(kept, "CFBundleIdentifier") != installed().bundle_id)
    throw Error(fmt::format("{} isn't a {} application bundle, so nothing was changed.", shown(kept),
                            installed().product.name));

  const fs::path failed = failed_of(bundle);
  // A leftover from an earlier attempt would block the rename, as a folder can't be renamed onto
  // one that isn't empty.
  remove_tree(failed);
  if (present)
    if (const auto err = rename(bundle, failed)) throw Error(os_text(err));
  if (const auto err = rename(kept, bundle)) {
    // An application must remain: the version that was in place goes back.
    if (present) rename(failed, bundle);
    throw Error(os_text(err));
  }
  // Deleted only now, because until the kept version is in place this folder is the one to return
  // to.
  remove_tree(failed);
  // Read after the swap, so it is the version now in place. The record names the abandoned version
  // as "version" and this one as "from".
  const std::string restored = stage::plist_value(bundle, "CFBundleShortVersionString").value_or("");
  write_pending(data, Pending{std::string(version), restored, std::string(note), ""});
  return fmt::format("Back on {}.", restored);
}

std::string rollback_macos(const fs::path& bundle, const fs::path& data, std::string_view version,
                           std::string_view note) {
  return rollback_via(bundle, data, version, note, [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  });
}

std::string rollback(const fs::path& data) {
  const auto bundle = running_app_bundle();
  if (!bundle) throw Error(words(installed(), "This copy of {name} isn't an installed app."));
  // Read before the swap, since afterwards the same path holds the other version.
  const std::string version = stage::plist_value(*bundle, "CFBundleShortVersionString").value_or("");
  return rollback_macos(*bundle, data, version, fmt::format("You went back from version {}.", version));
}

// [SECTION] The install

std::string apply_install(const Apply& a, const internal::InstallSeams& seams);
std::string apply_install(const Apply& request, const internal::InstallSeams& seams) {
  Apply a = request;
  // Without this a target ending in "/" would be refused by check_target.
  a.target = without_trailing(a.target);
  const Config& c = installed();
  const std::string& name = c.product.name;
  if (a.pid) wait_for_quit(*a.pid, seams.quit_limit);
  check_target(a.target);

  const fs::path updates = a.data / c.updates_folder;
  std::error_code ec;
  // canonical resolves links and "..", so a link in the updates folder that points elsewhere is
  // judged by where it leads. It also needs the file to exist: a missing archive ends here.
  const fs::path staged = fs::canonical(a.staged, ec);
  if (ec) throw Error("Can't read the update: " + os_text(ec));
  const fs::path root = fs::canonical(updates, ec);
  if (ec || !inside(staged, root) || !fs::is_regular_file(staged, ec))
    throw Error(fmt::format("{} isn't a download in {}'s updates folder, so it wasn't installed.", shown(a.staged),
                            name));

  // Digested and unpacked from a private copy, so the file checked is the file unpacked.
  const PrivateDir own(root);
  // `own` lives until the function ends, so the copy is removed on each return and each throw.
  const fs::path archive = own.path() / staged.filename();
  fs::copy_file(staged, archive, ec);
  if (ec) throw Error("Can't read the update: " + os_text(ec));
  std::string digest;
  try {
    digest = fetch::sha256_file(archive);
  } catch (const Error& e) {
    throw Error("Can't read the update: " + e.display());
  }
  // An exact text comparison: the digest in the request must be in lower case.
  if (digest != a.sha256) throw Error("The downloaded update changed since it was checked, so it wasn't installed.");

  if (!folder_writable(a.target))
    throw Error(fmt::format("{} can't replace itself in {} (no permission). Download the new version from {} instead.",
                            name, shown(a.target.parent_path()), page_without_scheme(c)));

  // "Tavelon-0.4.0.zip" gives "Tavelon-0.4.0.unpacked" beside the archive. It is emptied first so
  // that files of an earlier attempt can't mix with the new ones.
  const fs::path unpack = fs::path(staged).replace_extension("unpacked");
  remove_tree(unpack);
  fs::create_directories(unpack, ec);
  if (ec) throw Error(os_text(ec));
  if (!tools::unzip(archive, unpack)) throw Error("The update couldn't be unpacked.");

  const fs::path fresh = unpack / c.bundle_name;
  // Must run before the swap: `a.target` still holds the old version here, and its team is what
  // the new bundle is compared with.
  if (auto failure = check_bundle(fresh, a.version, a.target, c.signing == 1)) throw Error(*failure);
  tools::clear_quarantine(fresh);

  const fs::path kept = previous_of(a.target);
  // One previous version is kept. The older one has to go first, or the rename onto its name would
  // fail.
  remove_tree(kept);
  rename_or_throw(a.target, kept, "Couldn't move the old version aside: ");
  try {
    move_dir(fresh, a.target);
  } catch (const Error& e) {
    // A half-copied bundle would block the rename that brings the old one back.
    remove_tree(a.target);
    std::error_code ignored;
    fs::rename(kept, a.target, ignored);
    throw Error(fmt::format("Couldn't put the new version in place ({}); the old one is back.", e.display()));
  }
  remove_tree(unpack);
  // Has to happen before the launch: when the same version is installed again, an old marker would
  // confirm a start that never took place.
  fs::remove(started_path(a.data), ec);

  write_pending(a.data, Pending{a.version, a.from, std::nullopt, a.notes});
  if (!a.relaunch) return fmt::format("Installed {}. It starts next time {} opens.", a.version, name);

  open(a.target);
  if (!seams.start_wait_secs || wait_for_start(a.data, a.version, *seams.start_wait_secs))
    return fmt::format("Updated to {}.", a.version);
  // rollback_macos replaces the record written above with this reason, so run finds a failure
  // already noted. If going back fails too, its own error leaves instead of this one.
  const std::string reason = fmt::format("Version {} didn't start, so {} went back to {}.", a.version, name, a.from);
  rollback_macos(a.target, a.data, a.version, reason);
  throw Error(reason);
}

std::string apply(const Apply& request) {
  return apply_install(request, {installed().start_timeout, std::chrono::seconds(120)});
}

Outcome run(const Apply& request) {
  Outcome out;
  try {
    out = {true, apply(request)};
  } catch (const Error& e) {
    out = {false, e.display()};
  }
  const Config& c = installed();
  c.product.log((out.ok ? "self-update: " : "self-update failed: ") + out.text);
  if (!out.ok) {
    // A failure already on record stays: the one written when going back also names the restored
    // version, which note_failure would blank.
    const auto pending = read_pending(request.data);
    if (!pending || !pending->failed) {
      try {
        note_failure(request.data, request.version, out.text);
      } catch (const Error&) {
        // The log line above already tells what happened.
      }
    }
    // Starts whatever is at the target now. The path is stripped again because apply_install
    // cleaned only its own copy of the request.
    if (request.relaunch) relaunch(without_trailing(request.target));
  }
  return out;
}

}  // namespace vask_update::helper

namespace vask_update::internal {

// Lets tests choose the waits, and rollback_with the rename, without adding either function to the
// public header.
std::string apply_with(const helper::Apply& request, const InstallSeams& seams) {
  return helper::apply_install(request, seams);
}

std::string rollback_with(const std::filesystem::path& bundle, const std::filesystem::path& data,
                          std::string_view version, std::string_view note, const Rename& rename) {
  return helper::rollback_via(bundle, data, version, note, rename);
}

}  // namespace vask_update::internal
