/*
 * Wraps Little CMS so that its handles are released in order and its failures become
 * vask_base::Error. Work on a profile starts with new_context, whose allocator limits block size,
 * and then open_profile; a transform made there moves into an LcmsRow together with its context.
 * The built-in sRGB bytes are the only state kept between calls. The colour-space functions work
 * on header bytes and signature values alone and need no context.
 */
#include "core/icc/profile.hpp"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::icc {

// [SECTION] Handles

namespace internal {

namespace {

// The library's own allocator, with a lower bound on one block.
void* bounded_malloc(cmsContext, cmsUInt32Number size) { return size > kMaxBlockBytes ? nullptr : std::malloc(size); }
void bounded_free(cmsContext, void* ptr) { std::free(ptr); }
// A refused size leaves the old block allocated and still owned by the caller, just as a failing
// std::realloc does.
void* bounded_realloc(cmsContext, void* ptr, cmsUInt32Number size) {
  return size > kMaxBlockBytes ? nullptr : std::realloc(ptr, size);
}

// The three null entries are optional: Little CMS then uses its own zeroing, array and duplicating
// versions, which allocate through bounded_malloc, so the limit holds for them too.
cmsPluginMemHandler bounded_memory{
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr}, bounded_malloc, bounded_free,
    bounded_realloc, nullptr, nullptr, nullptr};

}  // namespace

// The context must outlive each profile and transform made in it. Callers therefore declare it
// before their Profile handles, as locals are destroyed in reverse order.
Context new_context() {
  // Profiles come inside artwork: a count in a tag must not become a block of any size.
  Context ctx(cmsCreateContext(&bounded_memory, nullptr));
  if (!ctx) throw vask_base::Error(fmt::format("creating a colour context: {}", kCreateFailed));
  return ctx;
}

Profile open_profile(cmsContext ctx, color::Bytes bytes, std::string_view prefix) {
  if (bytes.empty()) throw vask_base::Error(fmt::format("{}{}", prefix, kEmptyData));
  Profile p;
  // The library takes a 32-bit size, and a plain cast would wrap: 2^32 + 200 bytes would be opened
  // as 200. Larger input leaves p null and gets the same error as bytes that are no profile.
  if (bytes.size() <= std::numeric_limits<cmsUInt32Number>::max())
    p.reset(cmsOpenProfileFromMemTHR(ctx, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!p) throw vask_base::Error(fmt::format("{}{}", prefix, kCreateFailed));
  return p;
}

}  // namespace internal

// [SECTION] LcmsRow

namespace {

// TYPE_RGBA_8 gives 1 × (3 + 1) = 4. Little CMS encodes 8-byte doubles as T_BYTES 0, so such
// formats give 0, which convert has to handle.
size_t pixel_bytes(cmsUInt32Number format) {
  return static_cast<size_t>(T_BYTES(format)) * (T_CHANNELS(format) + T_EXTRA(format));
}

}  // namespace

LcmsRow::LcmsRow(internal::Context context, cmsHTRANSFORM transform)
    : context_(std::move(context)),
      transform_(transform),
      in_bytes_(pixel_bytes(cmsGetTransformInputFormat(transform))),
      out_bytes_(pixel_bytes(cmsGetTransformOutputFormat(transform))) {}

// Members are destroyed after this body has run, so context_ is still alive while the transform is
// deleted.
LcmsRow::~LcmsRow() { cmsDeleteTransform(transform_); }

void LcmsRow::convert(color::Bytes src, std::span<uint8_t> dst) const noexcept {
  // Guards the divisions below; a transform with such a format converts nothing.
  if (in_bytes_ == 0 || out_bytes_ == 0) return;
  // Counts whole pixels only: 10 source bytes at 4 per pixel make 2 pixels, and the last 2 bytes
  // are ignored. The smaller count wins, so neither buffer is overrun.
  size_t n = std::min(src.size() / in_bytes_, dst.size() / out_bytes_);
  // cmsDoTransform counts pixels in 32 bits; rows that long go in pieces.
  const uint8_t* from = src.data();
  uint8_t* to = dst.data();
  while (n > 0) {
    const size_t part = std::min<size_t>(n, std::numeric_limits<cmsUInt32Number>::max());
    cmsDoTransform(transform_, from, to, static_cast<cmsUInt32Number>(part));
    from += part * in_bytes_;
    to += part * out_bytes_;
    n -= part;
  }
}

// [SECTION] Profiles

namespace {

std::vector<uint8_t> build_srgb() {
  internal::Context ctx = internal::new_context();
  internal::Profile p(cmsCreate_sRGBProfileTHR(ctx.get()));
  if (!p) throw vask_base::Error(fmt::format("creating the built-in sRGB profile: {}", internal::kCreateFailed));
  cmsUInt32Number size = 0;
  // With a null buffer the call only reports the size needed; the second call fills a vector of
  // that size.
  if (!cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0)
    throw vask_base::Error(fmt::format("saving the built-in sRGB profile: {}", internal::kCreateFailed));
  std::vector<uint8_t> bytes(size, 0);
  if (!cmsSaveProfileToMem(p.get(), bytes.data(), &size))
    throw vask_base::Error(fmt::format("saving the built-in sRGB profile: {}", internal::kCreateFailed));
  bytes.resize(size);
  return bytes;
}

using vask_base::append_utf8;  // UTF-32 (Linux's wchar_t) to UTF-8, non-scalars as U+FFFD

}  // namespace

std::vector<uint8_t> srgb_bytes() {
  // A function-local static: built once, thread-safe, never changed. A failed build throws
  // and is tried again on the next call.
  static const std::vector<uint8_t> bytes = build_srgb();
  // Each caller gets its own copy of the shared bytes.
  return bytes;
}

namespace {

// The Unicode part of a version 2 description (textDescriptionType), read from the tag's
// bytes: this Little CMS reads only its ASCII form.
std::optional<std::string> v2_unicode_description(cmsHPROFILE p) {
  const cmsUInt32Number n = cmsReadRawTag(p, cmsSigProfileDescriptionTag, nullptr, 0);
  // Bytes 0 to 11 hold the type signature, a reserved word and the ASCII length; u32(8) needs all
  // of them.
  if (n < 12) return std::nullopt;
  std::vector<uint8_t> tag(n);
  if (cmsReadRawTag(p, cmsSigProfileDescriptionTag, tag.data(), n) != n) return std::nullopt;
  const auto u32 = [&](size_t at) {
    return (uint32_t{tag[at]} << 24) | (uint32_t{tag[at + 1]} << 16) | (uint32_t{tag[at + 2]} << 8) | tag[at + 3];
  };
  if (std::memcmp(tag.data(), "desc", 4) != 0) return std::nullopt;
  // In 64 bits, so a length near 2^32 can't wrap past the checks. With an ASCII length of 10 the
  // Unicode part starts at 22: language code at 22, count at 26, text at 30.
  const uint64_t unicode = 12 + uint64_t{u32(8)};  // past the ASCII part
  if (unicode + 8 > tag.size()) return std::nullopt;
  const uint64_t count = u32(static_cast<size_t>(unicode) + 4);
  // The count is in 16-bit units: 5 units from offset 30 need a tag of at least 40 bytes.
  if (count == 0 || unicode + 8 + count * 2 > tag.size()) return std::nullopt;
  std::string out;
  for (uint64_t k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(unicode + 8 + k * 2);
    uint32_t c = (uint32_t{tag[at]} << 8) | tag[at + 1];
    if (c == 0) break;
    // The test on k + 1 keeps the read of the second unit inside the checked range. A surrogate
    // without its partner falls through to append_utf8.
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < count) {  // a surrogate pair
      const uint32_t low = (uint32_t{tag[at + 2]} << 8) | tag[at + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++k
        // skips the unit just used.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    append_utf8(out, c);
  }
  // A text that starts with NUL counts as absent, so description() goes on to ask Little CMS.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> description(cmsHPROFILE profile) {
  static_assert(sizeof(wchar_t) == 4, "descriptions are read as UTF-32");
  if (std::optional<std::string> unicode = v2_unicode_description(profile)) return unicode;
  const cmsUInt32Number size = cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", nullptr, 0);
  if (size == 0) return std::nullopt;
  // One element more than reported, and the call below is told of all but that one, so the text
  // ends in NUL whatever is written. A size of 40 bytes gives 11 elements, of which 10 are
  // offered.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text.data(),
                    static_cast<cmsUInt32Number>((text.size() - 1) * sizeof(wchar_t)));
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\0') break;
    append_utf8(out, static_cast<uint32_t>(c));
  }
  return out;
}

color::RowConvertPtr rgb_to_srgb(color::Bytes profile) {
  internal::Context ctx = internal::new_context();
  internal::Profile in = internal::open_profile(ctx.get(), profile, "bad ICC profile: ");
  const std::vector<uint8_t> srgb = srgb_bytes();
  internal::Profile out = internal::open_profile(ctx.get(), srgb, "bad ICC profile: ");
  // The input must be an RGB profile, as Little CMS refuses a pixel format that doesn't fit the
  // colour space. The flags don't ask for alpha to be copied, so the fourth byte of each
  // destination pixel is left as it was.
  cmsHTRANSFORM xf = cmsCreateTransformTHR(ctx.get(), in.get(), TYPE_RGBA_8, out.get(), TYPE_RGBA_8,
                                           INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (!xf) throw vask_base::Error(fmt::format("creating RGB→sRGB transform: {}", internal::kCreateFailed));
  // The transform no longer needs the profiles, so they are closed while ctx still holds their
  // context; the next statement moves it away.
  in.reset();
  out.reset();
  return std::make_shared<LcmsRow>(std::move(ctx), xf);
}

// Bytes that don't open, a missing description and a failed allocation all count as "not sRGB".
bool is_srgb(color::Bytes profile) noexcept {
  try {
    internal::Context ctx = internal::new_context();
    internal::Profile p = internal::open_profile(ctx.get(), profile, "");
    std::optional<std::string> desc = description(p.get());
    if (!desc) return false;
    std::string lower = *desc;
    // Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and "sRGB
    // IEC61966-2.1" still matches.
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("srgb") != std::string::npos;
  } catch (...) {
    return false;
  }
}

uint32_t color_space(color::Bytes profile) noexcept {
  if (profile.size() < 20) return 0;
  // The bytes 'R', 'G', 'B', ' ' give 0x52474220, which equals cmsSigRgbData, so the result
  // compares directly with the library's signatures.
  return uint32_t{profile[16]} << 24 | uint32_t{profile[17]} << 16 | uint32_t{profile[18]} << 8 | profile[19];
}

std::string color_space_name(uint32_t space) {
  struct Name {
    uint32_t sig;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {cmsSigXYZData, "XYZData"},       {cmsSigLabData, "LabData"},
      {cmsSigLuvData, "LuvData"},       {cmsSigYCbCrData, "YCbCrData"},
      {cmsSigYxyData, "YxyData"},       {cmsSigRgbData, "RgbData"},
      {cmsSigGrayData, "GrayData"},     {cmsSigHsvData, "HsvData"},
      {cmsSigHlsData, "HlsData"},       {cmsSigCmykData, "CmykData"},
      {cmsSigCmyData, "CmyData"},       {cmsSigMCH1Data, "MCH1Data"},
      {cmsSigMCH2Data, "MCH2Data"},     {cmsSigMCH3Data, "MCH3Data"},
      {cmsSigMCH4Data, "MCH4Data"},     {cmsSigMCH5Data, "MCH5Data"},
      {cmsSigMCH6Data, "MCH6Data"},     {cmsSigMCH7Data, "MCH7Data"},
      {cmsSigMCH8Data, "MCH8Data"},     {cmsSigMCH9Data, "MCH9Data"},
      {cmsSigMCHAData, "MCHAData"},     {cmsSigMCHBData, "MCHBData"},
      {cmsSigMCHCData, "MCHCData"},     {cmsSigMCHDData, "MCHDData"},
      {cmsSigMCHEData, "MCHEData"},     {cmsSigMCHFData, "MCHFData"},
      {cmsSigNamedData, "NamedData"},   {cmsSig1colorData, "Sig1colorData"},
      {cmsSig2colorData, "Sig2colorData"},   {cmsSig3colorData, "Sig3colorData"},
      {cmsSig4colorData, "Sig4colorData"},   {cmsSig5colorData, "Sig5colorData"},
      {cmsSig6colorData, "Sig6colorData"},   {cmsSig7colorData, "Sig7colorData"},
      {cmsSig8colorData, "Sig8colorData"},   {cmsSig9colorData, "Sig9colorData"},
      {cmsSig10colorData, "Sig10colorData"}, {cmsSig11colorData, "Sig11colorData"},
      {cmsSig12colorData, "Sig12colorData"}, {cmsSig13colorData, "Sig13colorData"},
      {cmsSig14colorData, "Sig14colorData"}, {cmsSig15colorData, "Sig15colorData"},
      {cmsSigLuvKData, "LuvKData"},
  };
  for (const auto& n : kNames)
    if (n.sig == space) return n.text;
  // A signature no table names (a damaged or private header): its value, so the message
  // still says what was found.
  return fmt::format("{:#010x}", space);
}

std::string color_space_words(uint32_t space) {
  // Switches on the plain integer, as the header may hold a value outside the enumeration.
  switch (space) {
    case cmsSigRgbData: return "an RGB profile";
    case cmsSigGrayData: return "a grey profile";
    case cmsSigLabData: return "a Lab profile";
    case cmsSigXYZData: return "an XYZ profile";
    case cmsSigCmyData: return "a CMY profile";
    case cmsSigCmykData: return "a CMYK profile";
    default: break;
  }
  const uint32_t colours[] = {cmsSig1colorData,  cmsSig2colorData,  cmsSig3colorData,  cmsSig4colorData,  cmsSig5colorData,
                              cmsSig6colorData,  cmsSig7colorData,  cmsSig8colorData,  cmsSig9colorData,  cmsSig10colorData,
                              cmsSig11colorData, cmsSig12colorData, cmsSig13colorData, cmsSig14colorData, cmsSig15colorData};
  // The array is in order of colour count, so index 5 yields "a 6-colour profile". The MCH
  // signatures are not in it and get the general wording below.
  for (size_t k = 0; k < std::size(colours); ++k)
    if (space == colours[k]) return fmt::format("a {}-colour profile", k + 1);
  return "a profile of colour space " + color_space_name(space);
}

}  // namespace corvel_core::icc
