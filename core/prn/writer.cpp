#include "core/prn/writer.hpp"

#include <openssl/evp.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include "core/prn/error.hpp"
#include "vask/base/cpu.hpp"

#if defined(VASK_AVX2)
#include <immintrin.h>
#endif

namespace corvel_core::prn {

// [SECTION] Tables

namespace {

// count_packed with the counts of levels 1, 2 and 3 in 16-bit lanes of one word, so a row is
// counted with one addition per byte; lanes are emptied into the 64-bit counters before they
// can overflow.
struct CountTables {
  std::array<std::array<uint8_t, 4>, 256> per_level{};
  std::array<uint64_t, 256> lanes{};
};

const CountTables& tables() {
  static const CountTables t = [] {
    CountTables x;
    for (int b = 0; b < 256; ++b) {
      for (int shift = 6; shift >= 0; shift -= 2) ++x.per_level[b][(b >> shift) & 3];
      x.lanes[b] = uint64_t{x.per_level[b][1]} | uint64_t{x.per_level[b][2]} << 16 | uint64_t{x.per_level[b][3]} << 32;
    }
    return x;
  }();
  return t;
}

// Each byte adds at most 4 to a lane.
constexpr size_t kLaneBytes = 0xFFFF / 4;

void drain(uint64_t lanes, std::array<uint64_t, 4>& counts) {
  counts[1] += lanes & 0xFFFF;
  counts[2] += (lanes >> 16) & 0xFFFF;
  counts[3] += (lanes >> 32) & 0xFFFF;
}

const EVP_MD* sha256_md() {
  // Fetched once: the implicit lookup of EVP_sha256() costs more than hashing a short row.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md ? md : EVP_sha256();
}

}  // namespace

const std::array<std::array<uint8_t, 4>, 256>& count_packed() { return tables().per_level; }

// [SECTION] Packing and counting

namespace {

#if defined(VASK_AVX2)
// Levels [0, 32) as eight bytes' worth in 32-bit lanes: each four summed as b0 · 64 + b1 · 16 +
// b2 · 4 + b3 (pairs in 16 bits, then the two pairs in 32).
VASK_AVX2 inline __m256i pack_four(const uint8_t* l) {
  const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l)), _mm256_set1_epi8(3));
  const __m256i weights = _mm256_set1_epi32(0x01041040);  // 64, 16, 4, 1 by byte
  return _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), _mm256_set1_epi16(1));
}

// Bytes [0, n) of o from levels [0, 4n), n a multiple of 32, 128 levels at a time, the sums
// narrowed to bytes and put back in order. It runs on a screening chain's thread, where the
// scalar loop cost the chain a few per cent.
VASK_AVX2 void pack_wide(const uint8_t* levels, uint8_t* o, size_t n) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (size_t k = 0; k < n; k += 32, levels += 128) {
    const __m256i ab = _mm256_packus_epi32(pack_four(levels), pack_four(levels + 32));
    const __m256i cd = _mm256_packus_epi32(pack_four(levels + 64), pack_four(levels + 96));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k), bytes);
  }
}
#endif

}  // namespace

void pack_row(const uint8_t* levels, uint32_t width, std::span<uint8_t> out) {
  const size_t pixels = std::min<size_t>(width, out.size() * 4);
  const size_t full = pixels / 4;
  uint8_t* o = out.data();
  size_t from = 0;
#if defined(VASK_AVX2)
  if (vask_base::has_avx2()) {
    from = full / 32 * 32;
    pack_wide(levels, o, from);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Four levels b0..b3 in one little-endian word: the product gathers b0 << 6 | b1 << 4 |
    // b2 << 2 | b3 in its top byte with no carries between the partial products.
    for (size_t k = from; k < full; ++k) {
      uint32_t w;
      std::memcpy(&w, levels + 4 * k, 4);
      o[k] = static_cast<uint8_t>(((w & 0x03030303u) * 0x40100401u) >> 24);
    }
  } else {
    for (size_t k = from; k < full; ++k) {
      const uint8_t* l = levels + 4 * k;
      o[k] = static_cast<uint8_t>((l[0] & 3) << 6 | (l[1] & 3) << 4 | (l[2] & 3) << 2 | (l[3] & 3));
    }
  }
  size_t used = full;
  if (const size_t rest = pixels % 4) {
    const uint8_t* l = levels + 4 * full;
    uint8_t b = 0;
    for (size_t j = 0; j < rest; ++j) b |= static_cast<uint8_t>((l[j] & 3) << (6 - 2 * j));
    o[used++] = b;
  }
  if (used < out.size()) std::memset(o + used, 0, out.size() - used);
}

namespace {

#if defined(VASK_AVX2)
// How many of a nibble's two pixels are at `level`, for each nibble value, in both halves.
VASK_AVX2 inline __m256i nibble_counts(int level) {
  alignas(32) uint8_t t[32];
  for (int x = 0; x < 32; ++x) t[x] = static_cast<uint8_t>(((x >> 2 & 3) == level) + ((x & 3) == level));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}

// The drops of bytes [0, n) of a packed row, n a multiple of 32, added to counts 1..3: per
// byte, its two nibbles' counts looked up 32 bytes at a time and summed in byte lanes, which
// are emptied into 64-bit sums before they can overflow (each byte adds at most 4).
VASK_AVX2 void count_wide(const uint8_t* p, size_t n, std::array<uint64_t, 4>& counts) {
  const __m256i t1 = nibble_counts(1), t2 = nibble_counts(2), t3 = nibble_counts(3);
  const __m256i low = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  __m256i s1 = zero, s2 = zero, s3 = zero;
  constexpr size_t kRun = 32 * 63;
  for (size_t k = 0; k < n;) {
    const size_t end = std::min(n, k + kRun);
    __m256i a1 = zero, a2 = zero, a3 = zero;
    for (; k < end; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
      if (_mm256_testz_si256(v, v)) continue;  // most of a sheet is empty film
      const __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
      a1 = _mm256_add_epi8(a1, _mm256_add_epi8(_mm256_shuffle_epi8(t1, lo), _mm256_shuffle_epi8(t1, hi)));
      a2 = _mm256_add_epi8(a2, _mm256_add_epi8(_mm256_shuffle_epi8(t2, lo), _mm256_shuffle_epi8(t2, hi)));
      a3 = _mm256_add_epi8(a3, _mm256_add_epi8(_mm256_shuffle_epi8(t3, lo), _mm256_shuffle_epi8(t3, hi)));
    }
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(a1, zero));
    s2 = _mm256_add_epi64(s2, _mm256_sad_epu8(a2, zero));
    s3 = _mm256_add_epi64(s3, _mm256_sad_epu8(a3, zero));
  }
  alignas(32) uint64_t sum[4];
  for (const auto& [level, s] : {std::pair{1, s1}, std::pair{2, s2}, std::pair{3, s3}}) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(sum), s);
    counts[static_cast<size_t>(level)] += sum[0] + sum[1] + sum[2] + sum[3];
  }
}
#endif

}  // namespace

void count_row(std::span<const uint8_t> packed, std::array<uint64_t, 4>& counts) {
  const auto& lane = tables().lanes;
  const uint8_t* p = packed.data();
  size_t n = packed.size();
#if defined(VASK_AVX2)
  if (vask_base::has_avx2()) {
    const size_t wide = n / 32 * 32;
    count_wide(p, wide, counts);
    p += wide;
    n -= wide;
  }
#endif
  while (n > 0) {
    const size_t chunk = std::min(n, kLaneBytes);
    uint64_t acc = 0;
    size_t k = 0;
    for (; k + 8 <= chunk; k += 8) {
      uint64_t w;
      std::memcpy(&w, p + k, 8);
      if (w == 0) continue;  // most of a sheet is empty film
      acc += lane[p[k]] + lane[p[k + 1]] + lane[p[k + 2]] + lane[p[k + 3]] + lane[p[k + 4]] + lane[p[k + 5]] +
             lane[p[k + 6]] + lane[p[k + 7]];
    }
    for (; k < chunk; ++k) acc += lane[p[k]];
    drain(acc, counts);
    p += chunk;
    n -= chunk;
  }
}

// [SECTION] PrnWriter

PrnWriter::PrnWriter(std::unique_ptr<ByteSink> sink, const PrnHeader& header)
    : sink_(std::move(sink)), header_(header), row_(header.bytes_per_row) {
  drops_.per_channel.assign(header.channels, {0, 0, 0, 0});
  sha_ = EVP_MD_CTX_new();
  if (!sha_ || EVP_DigestInit_ex(sha_, sha256_md(), nullptr) != 1) {
    EVP_MD_CTX_free(sha_);
    throw std::runtime_error("SHA-256 is not available");
  }
  const auto bytes = to_bytes(header_);
  try {
    sink_->write(bytes);
  } catch (...) {
    EVP_MD_CTX_free(sha_);
    throw;
  }
  EVP_DigestUpdate(sha_, bytes.data(), bytes.size());
}

PrnWriter::~PrnWriter() { EVP_MD_CTX_free(sha_); }

PrnWriter::PrnWriter(PrnWriter&& o) noexcept
    : sink_(std::move(o.sink_)),
      header_(o.header_),
      row_(std::move(o.row_)),
      drops_(std::move(o.drops_)),
      sha_(std::exchange(o.sha_, nullptr)),
      lines_(o.lines_) {}

PrnWriter& PrnWriter::operator=(PrnWriter&& o) noexcept {
  if (this != &o) {
    EVP_MD_CTX_free(sha_);
    sink_ = std::move(o.sink_);
    header_ = o.header_;
    row_ = std::move(o.row_);
    drops_ = std::move(o.drops_);
    sha_ = std::exchange(o.sha_, nullptr);
    lines_ = o.lines_;
  }
  return *this;
}

void PrnWriter::emit_row(const uint8_t* levels, size_t channel) {
  pack_row(levels, header_.width, row_);
  count_row(row_, drops_.per_channel[channel]);
  sink_->write(row_);
  EVP_DigestUpdate(sha_, row_.data(), row_.size());
}

template <class Row>
void PrnWriter::write_rows(std::span<const Row> rows) {
  if (!sink_) throw std::logic_error("PRN writer used after finish");
  if (rows.size() != header_.channels) throw PrnError::channel_count(rows.size(), header_.channels);
  for (size_t c = 0; c < rows.size(); ++c)
    if (rows[c].size() < header_.width) throw PrnError::short_row(static_cast<uint32_t>(c), rows[c].size(), header_.width);
  for (size_t c = 0; c < rows.size(); ++c) emit_row(rows[c].data(), c);
  ++lines_;
}

void PrnWriter::write_line(std::span<const std::span<const uint8_t>> rows) { write_rows(rows); }
void PrnWriter::write_line(std::span<const std::vector<uint8_t>> rows) { write_rows(rows); }

void PrnWriter::write_packed_line(std::span<const std::span<const uint8_t>> rows) {
  if (!sink_) throw std::logic_error("PRN writer used after finish");
  if (rows.size() > header_.channels) throw PrnError::channel_count(rows.size(), header_.channels);
  for (size_t c = 0; c < rows.size(); ++c) {
    count_row(rows[c], drops_.per_channel[c]);
    sink_->write(rows[c]);
    EVP_DigestUpdate(sha_, rows[c].data(), rows[c].size());
  }
  ++lines_;
}

PrnSummary PrnWriter::finish() {
  if (!sink_) throw std::logic_error("PRN writer used after finish");
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  if (lines_ != header_.lines) throw PrnError::line_count_mismatch(lines_, header_.lines);
  sink->close();
  sink.reset();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha_, digest, &len);
  return PrnSummary{header_, hex(std::span<const uint8_t>(digest, len)), std::move(drops_)};
}

}  // namespace corvel_core::prn
