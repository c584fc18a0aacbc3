// vask/commands/search.hpp: ordering commands for the command search, and the nearest
// identifier for "did you mean".
//
// Scores are small whole numbers whose sizes encode a fixed preference between kinds of
// match: a label equal to the query (1,000,000), a prefix of the text (1000 minus its length,
// at least 500), a word start (800), the query inside the text (600), one typo in a word of
// a query of four or more characters (450), and a subsequence with gaps (300 down to 10).
// Characters are code points; queries and texts are compared in lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vask_commands::search {

struct Candidate {
  std::string_view id;
  std::string_view label;
  std::string_view help;
  std::vector<std::string_view> words;
  std::string_view group;
  bool ready = false;  // the command can run now
};

// The positions in `candidates` of those that match `query`, best first. `recent` holds the
// identifiers of recently used commands, most recent first.
std::vector<size_t> rank(std::string_view query, std::span<const Candidate> candidates,
                         std::span<const std::string_view> recent);

// `query` is trimmed and lower-cased; 0 means no match.
uint32_t score_candidate(std::string_view query, const Candidate& candidate);
// One text, with the typo rule for queries of four characters or more.
uint32_t command_score(std::string_view query, std::string_view text);
// One text, before the typo rule; `query` is lower-cased.
uint32_t score(std::string_view query, std::string_view text);
// Levenshtein distance between `query` and the lower-cased text cut to 128 characters.
size_t edit_distance(std::u32string_view query, std::string_view text);

// The candidate nearest to `id` within a small edit distance, or none.
std::optional<std::string_view> closest(std::string_view id, std::span<const std::string_view> candidates);

namespace detail {
struct Ranked {
  uint32_t total;
  size_t position;
};
// Both sorts give the one order of `rank`: higher total first, equal totals by label bytes,
// then candidate order. `rank` uses the first up to 20 entries and the second above.
void sort_by_insertion(std::vector<Ranked>& pairs, std::span<const Candidate> candidates);
void sort_by_merging(std::vector<Ranked>& pairs, std::span<const Candidate> candidates);
}  // namespace detail

}  // namespace vask_commands::search
