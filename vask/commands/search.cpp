/*
 * Turns a typed query into an ordered list of command positions, and finds the identifier nearest
 * to a mistyped one. A search trims and lower-cases the query once, gives each candidate the best
 * of several scores for its label, identifier, search words, help and group, drops the zeros, then
 * adds bonuses for readiness and recent use before sorting. The scoring functions rely on that
 * lower-casing, because they fold the case of the text but mostly compare the query as it comes.
 * The nearest-identifier lookup skips the scores and works on edit distance alone. Nothing is kept
 * between calls.
 */
#include "vask/commands/search.hpp"

#include <algorithm>

#include "vask/commands/internal/text.hpp"

namespace vask_commands::search {
namespace {

using internal::decode;
using internal::lower;

// Bounds the distance table: with both sides cut to this length, as in closest, one comparison
// fills at most 128 × 128 cells.
constexpr size_t kMaxDistanceChars = 128;
// Far above what other matches can reach in rank, where a prefix gives at most 999, readiness 150
// and recency 100, so an equal label stays first.
constexpr uint32_t kEqualLabel = 1'000'000;

// (value × numerator) >> 16 in unsigned 32-bit arithmetic.
uint32_t weighted(uint32_t value, uint32_t numerator) { return (value * numerator) >> 16; }

// Keeps one row of the Levenshtein table instead of the whole: after step j, row[i] is the
// distance between the first i characters of a and the first j of b.
size_t distance(std::u32string_view a, std::u32string_view b) {
  std::vector<size_t> row(a.size() + 1);
  for (size_t i = 0; i <= a.size(); ++i) row[i] = i;
  for (size_t j = 1; j <= b.size(); ++j) {
    size_t diagonal = row[0];
    row[0] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      const size_t above = row[i];
      // At this point row[i] still belongs to the previous j, row[i - 1] to the current one, and
      // diagonal is the old row[i - 1], saved before it was overwritten.
      row[i] = std::min({row[i] + 1, row[i - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[a.size()];
}

// edit_distance of a word already split into code points; ASCII words skip the round trip
// through UTF-8 and the case mapper.
size_t word_distance(std::u32string_view query, std::u32string_view word) {
  if (word.size() > kMaxDistanceChars ||
      std::any_of(word.begin(), word.end(), [](char32_t c) { return c >= 0x80; }))
    return edit_distance(query, internal::encode(word));
  std::u32string lowered(word);
  for (char32_t& c : lowered)
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return distance(query, lowered);
}

// Every part of the query is the beginning of some word.
bool parts_begin_words(const std::vector<std::u32string_view>& parts, const std::vector<std::u32string_view>& words) {
  // An empty list of parts gives true. Several parts may match the same word, and their order is
  // free.
  return std::all_of(parts.begin(), parts.end(), [&](std::u32string_view part) {
    return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return w.starts_with(part); });
  });
}

// Trimmed, without a trailing run of "...", trimmed again and lower-cased.
std::string normalised_label(std::string_view text) {
  // The first trim exposes dots that blanks follow, the second removes a blank that stood before
  // them: "  Open......  " loses two runs of three and ends as "open".
  text = internal::trim(text);
  while (text.ends_with("...")) text.remove_suffix(3);
  return lower(internal::trim(text));
}

// Returns false both ways for equal total and label, so the sorts must be stable to keep candidate
// order.
bool ranks_before(const detail::Ranked& a, const detail::Ranked& b, std::span<const Candidate> candidates) {
  if (a.total != b.total) return a.total > b.total;
  return candidates[a.position].label < candidates[b.position].label;
}

}  // namespace

uint32_t score(std::string_view query, std::string_view text) {
  if (query.empty()) return 1;
  const std::string t = lower(text);
  // The length is counted in UTF-8 bytes: "Open…" takes 4 + 3, so "open" scores 993. The cap of
  // 500 keeps the subtraction from wrapping.
  if (t.starts_with(query)) return 1000 - static_cast<uint32_t>(std::min<size_t>(t.size(), 500));
  const std::u32string tc = decode(t);
  const std::u32string qc = decode(query);
  for (const auto word : internal::split_words(tc))
    if (word.starts_with(qc)) return 800;
  if ((query.size() < t.size() && t.find(query) != std::string::npos) || query == t) return 600;
  // A gap is counted for each query character that is not exactly at the expected position. For
  // "zmi" in "zoom in", z fits, m and i must be searched for, and two gaps give 300 - 40 = 260.
  size_t at = 0, gaps = 0;
  for (const char32_t c : qc) {
    if (at < tc.size() && tc[at] == c) {
      ++at;
      continue;
    }
    ++gaps;
    const size_t found = tc.find(c, at);
    if (found == std::u32string::npos) return 0;
    at = found + 1;
  }
  // The test on 20 * gaps comes first because the unsigned subtraction would wrap from sixteen
  // gaps on. Fifteen gaps give 0, which the maximum lifts to 10.
  return 20 * gaps > 300 ? 10 : std::max<uint32_t>(300 - 20 * static_cast<uint32_t>(gaps), 10);
}

size_t edit_distance(std::u32string_view query, std::string_view text) {
  std::u32string t = decode(lower(text));
  // Cut after decoding, so the limit counts code points and can't split a character. The query is
  // not cut here.
  if (t.size() > kMaxDistanceChars) t.resize(kMaxDistanceChars);
  return distance(query, t);
}

uint32_t command_score(std::string_view query, std::string_view text) {
  const uint32_t s = score(query, text);
  if (s >= 500) return s;
  const std::u32string qc = decode(query);
  // From four characters on, a subsequence score no longer counts: "zmin" in "Zoom in" gets 260
  // from score but 0 here, as no word is one edit away.
  if (qc.size() < 4) return s;
  if (qc.size() > 32) return 0;
  const std::u32string tc = decode(text);
  for (const auto word : internal::split_words(tc)) {
    const size_t len = word.size();
    // The distance is at least the difference in length, so these words can't be one edit away.
    if (std::max(len, qc.size()) - std::min(len, qc.size()) > 1) continue;
    if (word_distance(qc, word) == 1) return 450;
  }
  return 0;
}

uint32_t score_candidate(std::string_view query, const Candidate& c) {
  if (query.empty()) return 1;
  if (normalised_label(c.label) == normalised_label(query)) return kEqualLabel;
  uint32_t s = std::max(command_score(query, c.label), weighted(command_score(query, c.id), 58986));

  const std::u32string qc = decode(query);
  // The parts are views into qc, which must stay alive and unchanged while they are used.
  const auto parts = internal::split_space(qc);
  std::string joined;
  for (size_t i = 0; i < c.words.size(); ++i) {
    if (i) joined += ' ';
    joined += c.words[i];
  }
  if (!joined.empty()) {
    const std::u32string words = decode(lower(joined));
    if (parts_begin_words(parts, internal::split_space(words))) s = std::max(s, 700u);
  }
  // One-letter parts would match the help of too many commands, so a single one rules out the help
  // text.
  if (!c.help.empty() && !parts.empty() &&
      std::all_of(parts.begin(), parts.end(), [](std::u32string_view p) { return p.size() >= 2; })) {
    const std::u32string help = decode(lower(c.help));
    if (parts_begin_words(parts, internal::split_words(help, true))) s = std::max(s, 250u);
  }
  return std::max(s, weighted(command_score(query, c.group), 21846));
}

namespace detail {

void sort_by_insertion(std::vector<Ranked>& pairs, std::span<const Candidate> candidates) {
  for (size_t i = 1; i < pairs.size(); ++i) {
    const Ranked item = pairs[i];
    size_t j = i;
    // Stops at an equal entry, which keeps the earlier one in front.
    for (; j > 0 && ranks_before(item, pairs[j - 1], candidates); --j) pairs[j] = pairs[j - 1];
    pairs[j] = item;
  }
}

void sort_by_merging(std::vector<Ranked>& pairs, std::span<const Candidate> candidates) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const Ranked& a, const Ranked& b) { return ranks_before(a, b, candidates); });
}

}  // namespace detail

std::vector<size_t> rank(std::string_view query, std::span<const Candidate> candidates,
                         std::span<const std::string_view> recent) {
  const std::string q = lower(internal::trim(query));
  std::vector<detail::Ranked> pairs;
  pairs.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint32_t s = score_candidate(q, candidates[i]);
    // Must come before the bonuses, or a ready or recent command would be listed without matching.
    if (s == 0) continue;
    uint32_t r = 0;
    const auto hit = std::find(recent.begin(), recent.end(), candidates[i].id);
    if (hit != recent.end()) r = 2000 - static_cast<uint32_t>(std::min<ptrdiff_t>(hit - recent.begin(), 2000));
    // Without a query recency counts in full and outweighs readiness: second place adds 1999. With
    // one it adds at most 2000 × 3277 >> 16 = 100, so for "dra" a recent "Draw board" (990) passes
    // "Draw" (996) when both are ready.
    const uint32_t total = s + (candidates[i].ready ? 150 : 0) + (q.empty() ? r : weighted(r, 3277));
    pairs.push_back({total, i});
  }
  if (pairs.size() <= 20) detail::sort_by_insertion(pairs, candidates);
  else detail::sort_by_merging(pairs, candidates);
  std::vector<size_t> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back(p.position);
  return out;
}

std::optional<std::string_view> closest(std::string_view id, std::span<const std::string_view> candidates) {
  std::u32string q = decode(lower(internal::trim(id)));
  if (q.size() > kMaxDistanceChars) q.resize(kMaxDistanceChars);
  if (q.size() < 3) return std::nullopt;
  // Short identifiers get a smaller limit, since three edits would replace half or more of their
  // characters.
  const size_t limit = q.size() <= 6 ? 2 : 3;
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for (const auto candidate : candidates) {
    const size_t d = edit_distance(q, candidate);
    if (d > limit) continue;
    // Ties go to the smaller bytes, so the result does not depend on the order of the candidates.
    if (!best || d < best_distance || (d == best_distance && candidate < *best)) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace vask_commands::search
