/*
 * Changes a user's file for one cutter without exposing a half-written or unloadable one.
 * save_owner_choice_removing reads the present table, removes keys, merges the choices in and
 * writes the result to a part file in the same folder. That part file must load as the cutter
 * would before it is renamed over the target, so until the rename the old file stays as it was.
 * Flushing comes in two steps that must keep their order: the file before the rename, the folder
 * after it.
 */
#include "core/cutter/library/owner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/cutter/config/config.hpp"
#include "core/cutter/library/files.hpp"
#include "core/cutter/library/library.hpp"
#include "core/packs/overrides.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/toml.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::library {

namespace fs = std::filesystem;
using vask_base::Error;
using vask_base::Node;

namespace {

// Goes down the table through every part but the last; a missing part or a non-table skips it.
void remove_dotted(Node& table, std::string_view dotted) {
  Node* at = &table;
  size_t from = 0;
  while (true) {
    const size_t dot = dotted.find('.', from);
    const std::string_view part = dotted.substr(from, dot == std::string_view::npos ? dotted.size() - from : dot - from);
    if (dot == std::string_view::npos) {
      // For "filters.scale.x" the walk stops in scale and erases x alone; a table left empty
      // stays.
      at->erase(part);
      return;
    }
    Node* next = at->find(part);
    if (next == nullptr || !next->is_table()) return;
    at = next;
    from = dot + 1;
  }
}

// The whole text into a fresh file (a stale one of that name is replaced), flushed to the device.
void write_flushed(const fs::path& path, std::string_view text) {
  // The open below insists on creating the file, so a leftover of an interrupted save has to go
  // first. None being there is the normal case.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw vask_base::os_error(errno);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw vask_base::os_error(errno);
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so each round goes on from what was accepted.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      const int err = errno;
      ::close(fd);
      throw vask_base::os_error(err);
    }
    done += static_cast<size_t>(n);
  }
  // Has to finish before the caller renames, or a crash could leave the final name on incomplete
  // content.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw vask_base::os_error(err);
  }
  if (::close(fd) != 0) throw vask_base::os_error(errno);
}

// Makes the rename itself last through a crash, since the name is stored in the folder and not in
// the file.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename has happened; a folder that can't be opened is no failure
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Only builds the path; the file need not exist.
fs::path owner_file(const fs::path& user_folder, std::string_view id) {
  check_cutter_id(id);
  return user_folder / "cutters" / (std::string(id) + ".toml");
}

fs::path save_owner_choice_removing(const std::optional<fs::path>& data_home, const fs::path& user_folder,
                                    std::string_view id, const Node& choices, const std::vector<std::string>& remove) {
  check_cutter_id(id);
  const fs::path target = owner_file(user_folder, id);

  Node table = Node::table();
  std::error_code ec;
  // Missing, a link to nothing included, starts empty; any other failure to look is a reading one.
  if (fs::status(target, ec).type() != fs::file_type::not_found) {
    const std::string shown = vask_product::text::utf8_lossy(target.native());  // messages are UTF-8 text
    const std::string text =
        vask_base::with_context(fmt::format("reading {}", shown), [&] { return read_text(target); });
    table = vask_base::with_context(fmt::format("parsing {}", shown), [&] { return vask_base::parse_toml(text); });
  }

  // Removing comes before merging, so a key in both lists ends up with its chosen value. Removing
  // "filters.scale" while choosing a new x leaves a scale with that x alone, without the old y.
  for (const auto& key : remove) remove_dotted(table, key);
  packs::merge(table, choices);

  const std::string text = fmt::format(
      "# Your choices for cutter {}, merged over Tavelon's file (written by the Cut tab and the\n"
      "# calibration wizard). Delete this file to go back to Tavelon's.\n\n{}",
      id, vask_base::write_toml(table));

  const fs::path folder = target.parent_path();
  if (folder.empty()) throw Error("no cutters folder");
  fs::create_directories(folder, ec);
  if (ec) throw vask_base::os_error(ec.value());
  // The same folder keeps the rename within one filesystem. The extension is ".part", so
  // toml_files never lists the file as a cutter.
  const fs::path part = folder / ("." + std::string(id) + ".toml.part");
  write_flushed(part, text);

  try {
    const fs::path shipped = data_home ? *data_home / "cutters" / (std::string(id) + ".toml") : fs::path();
    // With a shipped file the choices may be partial and are tested merged; without one the text
    // has to be a whole description. The loaded result is dropped, as only the failure matters.
    if (data_home && fs::is_regular_file(shipped, ec)) load_merged(id, shipped, part);
    else config::CutterConfig::from_toml(id, text);
  } catch (Error& e) {
    ::unlink(part.c_str());
    // The part file is gone by now and the target untouched, so a refused choice leaves the
    // earlier file in force.
    e.add_context(fmt::format("cutter {} wouldn't load with that", id));
    throw;
  }

  // rename replaces an existing target in one step, so a reader finds either the old file or the
  // new one.
  if (::rename(part.c_str(), target.c_str()) != 0) throw vask_base::os_error(errno);
  flush_folder(folder);
  return target;
}

}  // namespace corvel_core::cutter::library
