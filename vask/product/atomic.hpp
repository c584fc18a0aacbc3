// vask/product/atomic.hpp: writing a file so that readers see the old one or the whole new one.
//
//   write_atomic   creates the folder, writes a temporary file beside the target, flushes it
//                  to the device, renames it over the target and flushes the folder
//   atomic_temp_name  the temporary name: "." + file name + ".tmp-" + process id
//   holding_folder the folder that holds what a path names ("a/b/" and "a/b/." name b in a)
//   rename_into_place  a file already on the device renamed to its name, the folder flushed
//   sync_folder    flushes a folder's entries (renames, removals) to the device
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vask_product {

// Throws vask_base::Error carrying the operating-system error ("Permission denied (os error
// 13)") of the first step that failed, or refuse_special's before anything is written; the
// temporary file never outlives a failure. The
// temporary file is created new (never opened through a symlink or over another file): when
// its name is taken, by a stale file or another writer, a numbered variant is used instead.
void write_atomic(const std::filesystem::path& path, std::string_view bytes);

// The temporary file name for path and process id: ".prefs.json.tmp-4711" for
// /a/b/prefs.json (and /a/b/prefs.json/); "file" stands for a last component that is no
// ordinary UTF-8 name.
std::string atomic_temp_name(const std::filesystem::path& path, long pid);

// Trailing separators and "." elements name no component of their own: "a/b/" and "a/b/."
// are b, held by a. Empty for a bare name and for the root.
std::filesystem::path holding_folder(const std::filesystem::path& path);

// The caller has flushed `from` (fsync) before. Error: "renaming <from> to <to>: <system's
// text>", or refuse_special's.
void rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// A target that is a device (/dev/full, /dev/null), a pipe or a socket: a rename would put a
// file in its place and report success, so it is refused: "<path> is a device, pipe or
// socket, not a file: give the name of a file to write". Anything else (nothing, a file, a
// link, a folder) passes.
void refuse_special(const std::filesystem::path& target);

// A folder that can't be opened or flushed (some file systems refuse) is no error: its
// entries are in place, only not yet known to be on the device.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vask_product
