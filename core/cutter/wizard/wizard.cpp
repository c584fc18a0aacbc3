/*
 * Turns a cutter's open checklist tags into questions, and the answers into saved settings and
 * progress. The tags pending_in gathers go to steps, which drops the verified ones, orders the
 * others and has step word each. An answered step goes to apply, which reloads the progress from
 * disk and either notes a failure or verifies the item. Nothing stays in memory between calls, so
 * the files hold the whole state. A measured value is saved first, then the cutter is loaded as a
 * test, and the item is recorded as verified last.
 */
#include "core/cutter/wizard/wizard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/cutter/library/files.hpp"
#include "core/cutter/library/library.hpp"
#include "core/cutter/library/owner.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/base/node.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"

namespace corvel_core::cutter::wizard {

namespace fs = std::filesystem;
namespace w = corvel_core::wizard;
using vask_base::Error;
using vask_base::Node;

namespace {

// The length test comes first, so an empty tag is never indexed and step may read tag[1] once this
// has passed. C7 and C12 are not guided. A tag added here gets the marks question in step and the
// yes/no ending of apply unless both are given a case for it.
bool is_guided(std::string_view tag) {
  return tag.size() == 2 && tag[0] == 'C' && (tag[1] == '2' || tag[1] == '3' || tag[1] == '4' || tag[1] == '5' ||
                                              tag[1] == '6' || tag[1] == '8');
}

bool points_qr(const config::CutterConfig& c) {
  return c.caps.registration.system() == registration::MarkSystem::PointsQr;
}

bool host_offset(const config::CutterConfig& c) { return c.caps.offset.kind == caps::OffsetMode::Kind::Host; }

// The text after the first character as an unsigned 32-bit decimal ("+" allowed), else the
// largest key.
uint32_t number_key(std::string_view tag) {
  // Tags without a usable number share this key and so sort last: "C12" gives 12, "C+7" gives 7,
  // while "C", "C1a" and "C4294967296" give kNone.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  if (tag.empty()) return kNone;
  // Continuation bytes have the form 10xxxxxx; skipping them keeps the tail of a multi-byte first
  // character from being taken for a non-digit.
  size_t first = 1;  // one whole UTF-8 character
  while (first < tag.size() && (static_cast<unsigned char>(tag[first]) & 0xC0) == 0x80) ++first;
  std::string_view rest = tag.substr(first);
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return kNone;
  uint64_t v = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return kNone;
    // v is at most 2^32 - 1 before each step, so this can't overflow 64 bits however many digits
    // follow.
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    if (v > std::numeric_limits<uint32_t>::max()) return kNone;
  }
  return static_cast<uint32_t>(v);
}

w::YesNo yes_no(std::string yes, std::string no) { return w::YesNo{std::move(yes), std::move(no)}; }

// Both helpers throw on every call, so apply can rely on what it tested before them: past needs,
// its numbers pointer is non-null and holds the expected count.
[[noreturn]] void does_not_fit(std::string_view tag) { throw Error::format("that answer doesn't fit step {}", tag); }
[[noreturn]] void needs(std::string_view tag, size_t n) { throw Error::format("{} needs {} numbers", tag, n); }

}  // namespace

// [SECTION] Open tags and progress

std::set<std::string> pending_in(std::string_view id, const std::optional<fs::path>& data_home,
                                 const std::optional<fs::path>& user_folder) {
  std::set<std::string> tags;
  if (!library::is_cutter_id(id)) return tags;  // never a path from a bad id
  // The result is a union: a tag marked in either file is open, and a user file without the marker
  // doesn't close one the shipped file has. A folder that isn't set, or a file that can't be read,
  // adds nothing.
  for (const auto* folder : {&data_home, &user_folder}) {
    if (!*folder) continue;
    std::string text;
    try {
      text = library::read_text(**folder / "cutters" / (std::string(id) + ".toml"));
    } catch (const std::exception&) {
      continue;
    }
    // This sits outside the try, so an exception from extracting the tags would reach the caller,
    // unlike one from reading the file.
    tags.merge(library::pending_cutter_tags(text));
  }
  return tags;
}

// Expects the cutters folder itself, not the user folder, and doesn't check the id; load_in and
// save_in do that before they call it.
fs::path CutterProgress::path_in(const fs::path& folder, std::string_view id) {
  return folder / fmt::format("{}.wizard.json", id);
}

std::string CutterProgress::to_json() const {
  Node v = Node::array();
  for (const auto& t : verified) v.push(Node::string(t));
  Node root = Node::table();
  root.set("verified", std::move(v));
  if (!notes.empty()) {
    Node n = Node::table();
    for (const auto& [tag, note] : notes) n.set(tag, Node::string(note));
    root.set("notes", std::move(n));
  }
  return vask_base::write_json(root, vask_base::JsonStyle::Pretty);
}

CutterProgress CutterProgress::from_json(std::string_view text) {
  // A key of another version is skipped whatever it holds, a number past the double range too.
  const Node root = vask_base::parse_json(text, vask_base::kJsonDepth, vask_base::Unreadable::Keep);
  if (!root.is_table()) throw Error("a progress file holds one object");
  CutterProgress p;
  // The flags turn a repeated key into an error; without them a second `verified` would silently
  // add its strings to the first.
  bool seen_verified = false;
  bool seen_notes = false;
  for (const auto& [key, value] : root.entries()) {
    if (key == "verified") {
      if (seen_verified) throw Error("duplicate field `verified`");
      seen_verified = true;
      if (!value.is_array()) throw Error("`verified` must be an array of strings");
      for (const auto& item : value.items()) {
        // Keep lets unreadable values through the parser, so under the two known keys they have to
        // be refused here. A tag listed twice is no error, as the set holds it once.
        if (item.unreadable || !item.is_string()) throw Error("`verified` must be an array of strings");
        p.verified.insert(item.as_string());
      }
    } else if (key == "notes") {
      if (seen_notes) throw Error("duplicate field `notes`");
      seen_notes = true;
      if (!value.is_table()) throw Error("`notes` must map strings to strings");
      for (const auto& [tag, note] : value.entries()) {
        if (note.unreadable || !note.is_string()) throw Error("`notes` must map strings to strings");
        // For a tag that comes up twice, the later note replaces the earlier one.
        p.notes[tag] = note.as_string();
      }
    }
  }
  return p;
}

// A bad id gives empty progress here, while save_in throws for it. Since a malformed file also
// reads as empty, the next save replaces it with only what was recorded after this load.
CutterProgress CutterProgress::load_in(const fs::path& user_folder, std::string_view id) {
  if (!library::is_cutter_id(id)) return {};
  try {
    return from_json(library::read_text(path_in(user_folder / "cutters", id)));
  } catch (const std::exception&) {
    return {};
  }
}

void CutterProgress::save_in(const fs::path& user_folder, std::string_view id) const {
  library::check_cutter_id(id);
  const fs::path path = path_in(user_folder / "cutters", id);
  if (path.parent_path().empty()) throw Error("no cutters folder");
  // Through a flushed temporary file and a rename: a torn file would read as empty progress
  // and lose every verified item.
  vask_product::write_atomic(path, to_json());
}

// [SECTION] Steps

w::Step step(std::string_view tag, const config::CutterConfig& cutter) {
  // Both fragments begin with a space and are empty when they don't apply, so the sentences they
  // are put into read correctly either way.
  const std::string qr = points_qr(cutter) ? " and the QR code" : "";
  const std::string offset =
      host_offset(cutter) ? " and the blade offset that makes the cross's ends and the square's corners sharp" : "";
  const auto& c = cutter.caps;
  w::Step s;
  s.tag = std::string(tag);
  // An unguided item asks for a bare confirmation, which apply accepts only as Done, and it leaves
  // the chart field at its default.
  if (!is_guided(tag)) {
    s.title = "Check this item";
    s.text = fmt::format("Item {} has no guided step. See PENDING_CUTTER.md, then mark it done.", tag);
    s.input = w::Confirm{};
    return s;
  }
  s.chart = "cutter";
  // is_guided has fixed the length and the first character, so the second alone picks the case.
  switch (tag[1]) {
    case '3':
      s.title = "Print the chart";
      s.text = fmt::format(
          "Print the cutter chart on this film (Save the cutter chart RIPs it; print its PRN from PrintExp). Are the "
          "four marks{} solid, sharp and easy to see on the film?",
          qr);
      s.input = yes_no("Yes, they print well", "No, faint or smeared");
      break;
    case '5':
      s.title = "Cut it";
      s.text = fmt::format(
          "Load the printed chart on {} and send its cut from the Cut tab (the job cutter-chart-{}). Did the cutter "
          "take the file and cut the whole chart?",
          c.name, c.id);
      s.input = yes_no("Yes, it cut", "No, it refused or cut wrong");
      break;
    case '4':
      s.title = "The 100 mm square";
      s.text =
          "Measure the cut square with a steel rule: its side across the film, and along the feed. Tavelon scales "
          "the cut so the next one is 100 mm.";
      // The order of the fields matters: apply reads the first value as the side across the film
      // and the second as the side along the feed.
      s.input = w::Numbers{{w::num("Across the film", "mm", 100, 50, 150), w::num("Along the feed", "mm", 100, 50, 150)}};
      break;
    case '6': {
      s.title = "Circles and cross";
      s.text = fmt::format(
          "Look at the circles where each starts and ends: a gap means more overcut, a hook less. Enter the overcut "
          "that closes them{}.",
          offset);
      w::Numbers n{{w::num("Overcut", "mm", cutter.filters.overcut_mm, 0, 3)}};
      // apply expects two numbers under this same host_offset test, so the field and that count
      // must change together.
      if (host_offset(cutter)) n.fields.push_back(w::num("Blade offset", "mm", c.offset.blade_mm, 0.05, 1.5));
      s.input = std::move(n);
      break;
    }
    default:  // C2, C8
      s.title = "Marks read";
      s.text = fmt::format(
          "Did {} find the four marks{} without help, and does the cut sit on the printed lines (the cross most of "
          "all)?",
          c.name, qr);
      s.input = yes_no("Yes, read and on the lines", "No");
      break;
  }
  return s;
}

// With C10, C3, C4, C7 and C8 open, C3 verified and a mark system other than PointsQr, the result
// is C4, C8, C7, C10.
std::vector<w::Step> steps(const config::CutterConfig& cutter, const std::set<std::string>& open,
                           const std::set<std::string>& verified) {
  std::vector<std::string> items;
  for (const auto& t : open)
    if (!verified.contains(t)) items.push_back(t);
  // Only the marks item that suits the cutter is in the run. If the other one is open too, it
  // isn't dropped but comes among the rest, by its number.
  const std::vector<std::string> run = {"C3", "C5", "C4", "C6", points_qr(cutter) ? "C2" : "C8"};
  std::vector<std::string> order;
  for (const auto& t : run)
    if (std::find(items.begin(), items.end(), t) != items.end()) order.push_back(t);
  std::vector<std::string> rest;
  for (const auto& t : items)
    if (std::find(run.begin(), run.end(), t) == run.end()) rest.push_back(t);
  // The set delivers tags in text order, where C10 precedes C7, hence the sort by number. Being
  // stable, it leaves tags with equal keys in text order.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const std::string& a, const std::string& b) { return number_key(a) < number_key(b); });
  order.insert(order.end(), rest.begin(), rest.end());
  std::vector<w::Step> out;
  out.reserve(order.size());
  for (const auto& t : order) out.push_back(step(t, cutter));
  return out;
}

// [SECTION] Answers

w::Applied apply(const w::Step& answered, const w::Answer& answer, const config::CutterConfig& cutter,
                 const std::optional<fs::path>& data_home, const fs::path& user_folder) {
  const std::string& tag = answered.tag;
  const std::string& id = cutter.caps.id;
  // Loaded afresh for each answer, so saving after a change to one tag keeps what earlier answers
  // recorded.
  CutterProgress progress = CutterProgress::load_in(user_folder, id);

  auto save_choice = [&](const Node& choices) {
    library::save_owner_choice_removing(data_home, user_folder, id, choices, {});
  };
  // The item counts as verified only once the cutter still loads with what was stored, so a
  // file that no longer loads never hides its item.
  auto verify = [&](std::string message) {
    // This changes only the copy in memory. If the load below throws, save_in is never reached and
    // the item stays open on disk. Erasing the note keeps an item that failed earlier from being
    // both verified and noted.
    progress.verified.insert(tag);
    progress.notes.erase(tag);
    try {
      (void)library::load_cutter_in(id, data_home, user_folder);
    } catch (Error& e) {
      // The error is caught by non-const reference, so the bare throw passes on the same object
      // with the context added.
      e.add_context("the cutter's file no longer loads");
      throw;
    }
    progress.save_in(user_folder, id);
    return w::Applied{std::move(message), true};
  };
  // Leaves the verified set alone, so an item that isn't in it is offered again by steps. A later
  // failure of the same item overwrites its note.
  auto note = [&](std::string text) {
    progress.notes[tag] = text;
    progress.save_in(user_folder, id);
    return w::Applied{fmt::format("Not verified: {}. PENDING_CUTTER.md's {} says what to check; send a support "
                                  "bundle with a photo.",
                                  text, tag),
                      false};
  };

  const bool yes = std::holds_alternative<w::answer::Yes>(answer);
  const bool no = std::holds_alternative<w::answer::No>(answer);
  const bool done = std::holds_alternative<w::answer::Done>(answer);
  const auto* numbers = std::get_if<w::answer::Numbers>(&answer);

  if (!is_guided(tag)) {
    if (done) return verify("Marked as done.");
    does_not_fit(tag);
  }

  if (tag == "C4") {
    // The pointer is null for any answer other than Numbers, so it must be tested before the
    // count.
    if (!numbers || numbers->values.size() != 2) needs(tag, 2);
    const double across = numbers->values[0];
    const double along = numbers->values[1];
    // Checked before the division below, where a side of 0 would give an infinite factor.
    auto side_ok = [](double v) { return std::isfinite(v) && v > 0; };
    if (!side_ok(across) || !side_ok(along)) throw Error("the square's sides must be above 0 mm");
    double cx = 1, cy = 1;
    if (cutter.filters.scale) {
      cx = cutter.filters.scale->x;
      cy = cutter.filters.scale->y;
    }
    // The correction multiplies the scale already in use instead of replacing it, so cutter must
    // hold the scale the square was cut with. With 1.01 stored and 98 mm measured across, x = 1.01
    // × 100 / 98 ≈ 1.03061.
    const double x = cx * (100 / across);
    const double y = cy * (100 / along);
    // The limits exclude 0.5 and 2 and apply to the combined factor, not to the measurement alone:
    // 60 mm gives 1.667 and passes at scale 1, but at scale 1.3 it gives 2.167 and is refused.
    // Nothing has been written at that point.
    auto reach = [](double f) { return f > 0.5 && f < 2.0; };
    if (!reach(x) || !reach(y))
      throw Error::format("a square of {} × {} mm is too far from 100 mm to correct", vask_base::fmt_f64(across),
                          vask_base::fmt_f64(along));
    Node scale = Node::table({{"x", Node::f64(x)}, {"y", Node::f64(y)}});
    // Saved before verify runs, so its trial load reads the file with the new scale in it.
    save_choice(Node::table({{"filters", Node::table({{"scale", std::move(scale)}})}}));
    return verify(fmt::format("Scale saved: × {:.5f} across, × {:.5f} along.", x, y));
  }

  if (tag == "C6") {
    const bool host = host_offset(cutter);
    // Must match the fields step offered: the overcut, then the blade offset for a cutter in host
    // mode.
    const size_t n = host ? 2 : 1;
    if (!numbers || numbers->values.size() != n) needs(tag, n);
    const double overcut = numbers->values[0];
    Node choices = Node::table({{"overcut_mm", Node::f64(overcut)}});
    if (host) {
      const double blade = numbers->values[1];
      choices.set("offset", Node::table({{"mode", Node::string("host")}, {"blade_mm", Node::f64(blade)}}));
      save_choice(choices);
      return verify(fmt::format("Overcut {:.2f} mm, blade offset {:.2f} mm saved.", overcut, blade));
    }
    save_choice(choices);
    return verify(fmt::format("Overcut {:.2f} mm saved.", overcut));
  }

  // C3, C5, C2, C8
  if (done) return verify("Marked as done.");
  // Past this line exactly one of yes and no is true, so the returns below test yes alone. A
  // Numbers answer is refused here.
  if (!yes && !no) does_not_fit(tag);
  if (tag == "C3") return yes ? verify("The marks print well.") : note("the marks don't print well on this film");
  if (tag == "C5") return yes ? verify("The cutter takes Tavelon's file.") : note("the cutter didn't cut the chart");
  // C2 and C8 both end here, as they ask the same question for different mark systems.
  return yes ? verify("The marks are read.") : note("the marks weren't read");
}

}  // namespace corvel_core::cutter::wizard
