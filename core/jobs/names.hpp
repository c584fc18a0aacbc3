// core/jobs/names.hpp: job names, cut codes, source digests and time stamps.
//
//   safe_name     ASCII letters, digits, "_" and "-" kept, every other character "-" (one per
//                 character, runs kept), "-" trimmed from both ends, "job" when nothing is left
//   unique_name   a safe name none of whose job files the output folder holds (name, name-2, ...)
//   claim_part, claim_name   a name reserved by creating its part file exclusively
//   reclaim_parts the part files of the folder's dead jobs removed
//   kCodeAlphabet, kCodeLength   the cut code: 8 characters of lower-case RFC 4648 base32
//   random_code   one code from the system's random source
//   codes_in      every `cut_code` text in the output folder's "jobs.jsonl"
//   mint_code     a random code not in codes_in
//   file_sha256   a file's SHA-256 as 64 lower-case hex digits; none when it can't be read,
//                 or once `stop` (when given) is set
//   now_utc       the current UTC time as YYYY-MM-DDTHH:MM:SSZ
//   recorded_path a path as the job records keep it: absolute and lexically normal, so it
//                 holds whatever the working folder of its reader; as given when the
//                 working folder can't be read
//
// Only claim_name reserves a name; a code is unique only against the queue as it reads at
// that moment.
// Every function may run on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vask/base/file.hpp"

namespace corvel_core::jobs {

// Bytes that are not UTF-8 count one "-" per ill-formed byte.
std::filesystem::path recorded_path(const std::filesystem::path& p);

std::string safe_name(std::string_view name);

// None of the candidate's files (PRN, part file, sidecar, preview, cut files) may exist; a
// failed look-up counts as absent. A part file counts only while its producer holds it; one
// left by a producer that died is removed. Reserves nothing: see claim_name.
std::string unique_name(const std::filesystem::path& output_dir, std::string_view wanted);

// A claimed part file, held with a shared lock (flock) for as long as the claim lives: the
// system drops the lock when its producer ends in any way, kill -9 included, so a later run
// tells a dead producer's part from a live one's. Empty when nothing was claimed.
class PartClaim {
 public:
  explicit operator bool() const { return held_.fd() >= 0; }

 private:
  friend PartClaim claim_part(const std::filesystem::path&, const std::string&);
  vask_base::HeldFile held_;
};

// Creates "<name>.prn.part" exclusively and holds it: empty when a live producer holds that
// name. A part nobody holds is removed and the name claimed. Error: "creating <part>:
// <system's text>".
PartClaim claim_part(const std::filesystem::path& output_dir, const std::string& name);
// unique_name's first free candidate whose part file this call claimed: two jobs claiming
// at the same moment get different names. The claimed part file is the RIP's to write while
// the claim is held.
std::pair<std::string, PartClaim> claim_name(const std::filesystem::path& output_dir, std::string_view wanted);

// Every part file or folder of a job in the output folder ("<job>.json.part", "<job>.cut.part",
// "<job>.prn.part" and the like, <job> a safe name) whose job has no live producer
// (nobody holds "<job>.prn.part"), with what such a job left under final names when it was
// killed in the middle of putting its files in place (no "<job>.prn", written after its
// PRN part). A job starting on one of those names meanwhile takes the next free one.
void reclaim_parts(const std::filesystem::path& output_dir);

inline constexpr std::string_view kCodeAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
inline constexpr size_t kCodeLength = 8;

std::string random_code();
// Empty when the queue file can't be read; lines that aren't JSON objects are skipped.
std::set<std::string> codes_in(const std::filesystem::path& output_dir);
std::string mint_code(const std::filesystem::path& output_dir);

std::optional<std::string> file_sha256(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);

std::string now_utc();

}  // namespace corvel_core::jobs
