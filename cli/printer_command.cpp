// printer list, printer status and printer import.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/commands.hpp"
#include "core/calibrate/text.hpp"
#include "core/packs/import.hpp"
#include "core/packs/overrides.hpp"
#include "core/packs/packs.hpp"
#include "core/packs/pending.hpp"
#include "core/prn/reader.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace packs = corvel_core::packs;

// Gives only the final component, so "a/b/x.toml" becomes "x.toml"; a path that ends in a slash
// gives an empty string.
std::string last_component(const std::filesystem::path& p) {
  return vask_product::text::utf8_lossy(p.filename().native());
}

// Messages are UTF-8 text: a path that isn't is shown with U+FFFD.
std::string shown(const std::filesystem::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// Finding no packs is an error, not an empty listing. For each pack, the overrides stored for its
// printer path decide which tags are still pending, and a pack with none pending is shown as
// calibrated.
void list() {
  const auto all = packs::list_packs();
  if (all.empty()) throw vask_base::Error("no printer packs found (printers/packs/*.toml)");
  for (const auto& pack : all) {
    const auto overrides = packs::Overrides::load(pack.printer_path);
    const auto open = pack.pending(overrides);
    std::string state = "calibrated";
    if (!open.empty()) state = fmt::format("open: {}", fmt::join(open, " "));
    // Columns count characters, not terminal columns.
    fmt::print("{} {} {}{}\n{:<16} {}\n", vask_base::pad_to_chars(pack.manifest.id, 16),
               vask_base::pad_to_chars(pack.manifest.version, 10), pack.manifest.model,
               pack.manifest.example ? "  [example]" : "", "", state);
    // Flushing per pack puts this entry out before the next pack's overrides are loaded, even when
    // stdout is a pipe and buffered.
    std::fflush(stdout);
  }
}

// Works on a bare printer file too: a matching pack only adds its heading and its media files. Two
// passes over the same files follow, one to collect where each tag is mentioned and one to print
// the tags.
void status(const PrinterCmd::Status& c) {
  const std::filesystem::path printer = c.printer ? *c.printer : find_default(kDefaultPrinter);
  const auto overrides = packs::Overrides::load(printer);
  // The printer file stays first, so its keys come before those of the media files in every tag's
  // list.
  std::vector<std::filesystem::path> files{printer};
  if (const auto pack = packs::pack_for(printer)) {
    fmt::print("Pack {} {} ({})\n", pack->manifest.id, pack->manifest.version, pack->manifest.model);
    files.insert(files.end(), pack->media_paths.begin(), pack->media_paths.end());
  }
  // Puts the pack heading out before the configuration is loaded, so it is still seen if loading
  // throws.
  std::fflush(stdout);
  const auto config = packs::load_printer(printer);
  fmt::print("{}\n", config.name);
  // Maps a tag to entries of the form "file: key"; key k pending in a.toml is kept as "a.toml: k".
  std::map<std::string, std::vector<std::string>> places;
  for (const auto& f : files) {
    std::string text;
    try {
      text = vask_base::read_text(f);
    } catch (const vask_base::Error&) {
      continue;  // a file that can't be read as text has nothing to show
    }
    const std::string name = last_component(f);
    for (const auto& [tag, keys] : packs::pending_tags(text))
      for (const auto& key : keys) places[tag].push_back(fmt::format("{}: {}", name, key));
  }
  // The rows come from this call and not from places, so a tag that no key mentions still gets a
  // row, with the test job text in place of a list.
  for (const auto& tag : packs::pending_in_files(files)) {
    // OPEN is padded to the eight characters of "verified" to keep the tag column aligned.
    const char* state = overrides.verified.count(tag) ? "verified" : "OPEN    ";
    const auto it = places.find(tag);
    const std::string where =
        it == places.end() || it->second.empty() ? std::string("(prints a test job)") : fmt::format("{}", fmt::join(it->second, ", "));
    fmt::print("  {} {:<4} {}\n", state, tag, where);
  }
}

// Notes and progress go to stderr, so stdout carries nothing but the draft and can be redirected
// to a file.
void import(const PrinterCmd::Import& c) {
  // The lambda returns the header by value, so it outlives the temporary reader it was taken from.
  const auto header = on_file("reading", c.prn, [&] { return corvel_core::prn::open_file(c.prn).header(); });
  const auto all = packs::list_packs();
  std::optional<packs::Pack> pack;
  if (c.like) {
    // The id must match exactly, and the first match wins.
    for (const auto& p : all)
      if (p.manifest.id == *c.like) {
        pack = p;
        break;
      }
    if (!pack) throw vask_base::Error::format("no pack {}", vask_base::quoted(*c.like));
  } else {
    pack = packs::closest_pack(all, header);
    if (!pack) throw vask_base::Error("no printer packs found");
  }
  const auto base = corvel_core::config::PrinterConfig::load(pack->printer_path);
  const auto imported = packs::import_riin(header, base, last_component(c.prn));
  fmt::print(stderr, "Compared with pack {} ({}):\n", pack->manifest.id, pack->manifest.model);
  for (const auto& note : imported.notes) fmt::print(stderr, "  {}\n", note);
  if (c.out) {
    on_file("writing", *c.out, [&] { corvel_core::calibrate::write_text(*c.out, imported.text); });
    fmt::print(stderr, "Draft written to {}\n", shown(*c.out));
  } else {
    // Writes by length, so the text goes out exactly as built, with no newline added.
    std::fwrite(imported.text.data(), 1, imported.text.size(), stdout);
  }
}

}  // namespace

// The last branch takes every alternative that is not List or Status, so a new subcommand needs
// its own test here or it will be passed to import.
void printer_command(const Printer& cmd) {
  std::visit([](const auto& c) {
    using T = std::decay_t<decltype(c)>;
    if constexpr (std::is_same_v<T, PrinterCmd::List>) list();
    else if constexpr (std::is_same_v<T, PrinterCmd::Status>) status(c);
    else import(c);
  }, cmd.cmd.cmd);
}

}  // namespace corvel
