// vask/update/testing/bundles.hpp: fake application bundles and zipped releases for the
// installer tests (test binaries only; header-only, so the command-line tests share it).
//
//   plist_xml     an Info.plist with an identifier, a version and the executable's name
//   write_bundle  <app>/Contents/Info.plist and an executable shell script as its program
//   zip_tree      a folder zipped with its files, folders and links, Unix modes kept
//   sha256_hex    the digest of a file, through the installer's own reader
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vask/update/fetch.hpp"

namespace vask_update::testing::bundles {

inline std::string plist_xml(const std::optional<std::string>& id, const std::optional<std::string>& version,
                             const std::string& executable = "Tavelon") {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  if (id) s += "  <key>CFBundleIdentifier</key>\n  <string>" + *id + "</string>\n";
  s += "  <key>CFBundleExecutable</key>\n  <string>" + executable + "</string>\n";
  if (version) s += "  <key>CFBundleShortVersionString</key>\n  <string>" + *version + "</string>\n";
  return s + "</dict>\n</plist>\n";
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("writing " + p.string());
}

// The program writes its environment to <user dir>/launched-<version>.env and, when `confirm`,
// the version into <user dir>/updates/last-start-ok, as a started program does.
inline void write_bundle(const std::filesystem::path& app, const std::optional<std::string>& id,
                         const std::optional<std::string>& version, bool confirm = true) {
  write_text(app / "Contents" / "Info.plist", plist_xml(id, version));
  const std::string v = version.value_or("none");
  // Through a temporary name, so a test never reads it half written.
  const std::string env_file = "\"$CORVEL_USER_DIR/launched-" + v + ".env\"";
  std::string script = "#!/bin/sh\nenv > " + env_file + ".tmp && mv " + env_file + ".tmp " + env_file + "\n";
  if (confirm) script += "printf '" + v + "\\n' > \"$CORVEL_USER_DIR/updates/last-start-ok\"\n";
  const auto program = app / "Contents" / "MacOS" / "Tavelon";
  write_text(program, script);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
}

// Every entry under `root` as "<prefix><relative path>".
inline void zip_tree(const std::filesystem::path& root, const std::filesystem::path& zip_path,
                     const std::string& prefix = "") {
  int err = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open");
  std::vector<std::string> link_targets;
  link_targets.reserve(1024);
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const auto rel = prefix + it->path().lexically_relative(root).generic_string();
    struct stat st{};
    ::lstat(it->path().c_str(), &st);
    zip_int64_t idx = -1;
    if (S_ISDIR(st.st_mode)) {
      idx = zip_dir_add(z, rel.c_str(), ZIP_FL_ENC_UTF_8);
    } else if (S_ISLNK(st.st_mode)) {
      link_targets.push_back(std::filesystem::read_symlink(it->path()).string());
      zip_source_t* src = zip_source_buffer(z, link_targets.back().data(), link_targets.back().size(), 0);
      idx = zip_file_add(z, rel.c_str(), src, ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_file(z, it->path().c_str(), 0, -1);
      idx = zip_file_add(z, rel.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    if (idx < 0) throw std::runtime_error("zip_add " + rel + ": " + zip_strerror(z));
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(st.st_mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

inline std::string sha256_hex(const std::filesystem::path& p) { return vask_update::fetch::sha256_file(p); }

}  // namespace vask_update::testing::bundles
