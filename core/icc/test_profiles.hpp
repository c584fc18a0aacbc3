// core/icc/test_profiles.hpp: small ICC profiles made with Little CMS, for tests and benchmarks
// only (header-only; nothing in the library includes it).
//
//   cmyk_output_profile  a CMYK output profile (Lab PCS, lookup tables both ways) on a plain
//                        subtractive model: R = (1 − c)(1 − k), and so on, through sRGB
//   rgb_profile          an RGB profile with sRGB's or wide (Adobe-like) primaries and a gamma
//   gray_profile / lab_profile   profiles of other colour spaces
//   save                 a profile's bytes (the handle is closed)
//
// A description of nullopt leaves the profile with no description tag at all.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvel_core::icc::testing {

inline std::vector<uint8_t> save(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(h, nullptr, &size)) throw std::runtime_error("cmsSaveProfileToMem");
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(h, bytes.data(), &size)) throw std::runtime_error("cmsSaveProfileToMem");
  cmsCloseProfile(h);
  return bytes;
}

inline void set_description(cmsHPROFILE h, const std::optional<std::string>& text) {
  if (!text) {
    cmsWriteTag(h, cmsSigProfileDescriptionTag, nullptr);  // removes the tag
    return;
  }
  cmsMLU* mlu = cmsMLUalloc(cmsGetProfileContextID(h), 1);
  cmsMLUsetASCII(mlu, "en", "US", text->c_str());
  cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

namespace detail {

struct Transforms {
  cmsHTRANSFORM rgb_to_lab;
  cmsHTRANSFORM lab_to_rgb;
};

// CMYK (16-bit grid node) to encoded Lab through the subtractive model in sRGB.
inline cmsInt32Number forward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* t = static_cast<Transforms*>(cargo);
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  // Black ink is not quite black, as on film.
  const double rgb[3] = {(1 - c) * (1 - 0.92 * k), (1 - m) * (1 - 0.92 * k), (1 - y) * (1 - 0.92 * k)};
  cmsCIELab lab;
  cmsDoTransform(t->rgb_to_lab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// Encoded Lab to CMYK: the inverse with full grey-component replacement.
inline cmsInt32Number backward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* t = static_cast<Transforms*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(t->lab_to_rgb, &lab, rgb, 1);
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  const double mx = std::max({rgb[0], rgb[1], rgb[2]});
  const double k = std::clamp((1 - mx) / 0.92, 0.0, 1.0);
  const double white = 1 - 0.92 * k;
  for (int i = 0; i < 3; ++i) {
    const double ink = white > 0 ? std::clamp(1 - rgb[i] / white, 0.0, 1.0) : 0.0;
    out[i] = static_cast<cmsUInt16Number>(ink * 65535.0 + 0.5);
  }
  out[3] = static_cast<cmsUInt16Number>(k * 65535.0 + 0.5);
  return 1;
}

}  // namespace detail

inline std::vector<uint8_t> cmyk_output_profile(const std::optional<std::string>& description) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(ctx);
  cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
  detail::Transforms t{
      cmsCreateTransformTHR(ctx, srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE),
      cmsCreateTransformTHR(ctx, lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)};

  cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());

  cmsPipeline* a2b = cmsPipelineAlloc(ctx, 4, 3);
  cmsStage* fwd = cmsStageAllocCLut16bit(ctx, 7, 4, 3, nullptr);
  cmsStageSampleCLut16bit(fwd, detail::forward, &t, 0);
  // The lookup-table tag types want curves around the table: identity ones here.
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(ctx, 4, nullptr));
  cmsPipelineInsertStage(a2b, cmsAT_END, fwd);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, nullptr));
  cmsWriteTag(h, cmsSigAToB0Tag, a2b);
  cmsPipelineFree(a2b);

  cmsPipeline* b2a = cmsPipelineAlloc(ctx, 3, 4);
  cmsStage* back = cmsStageAllocCLut16bit(ctx, 17, 3, 4, nullptr);
  cmsStageSampleCLut16bit(back, detail::backward, &t, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, nullptr));
  cmsPipelineInsertStage(b2a, cmsAT_END, back);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(ctx, 4, nullptr));
  cmsWriteTag(h, cmsSigBToA0Tag, b2a);
  cmsPipelineFree(b2a);

  set_description(h, description);
  std::vector<uint8_t> bytes = save(h);
  cmsDeleteTransform(t.rgb_to_lab);
  cmsDeleteTransform(t.lab_to_rgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsDeleteContext(ctx);
  return bytes;
}

// wide: Adobe-RGB-like primaries instead of sRGB's, so colours convert visibly differently.
inline std::vector<uint8_t> rgb_profile(const std::optional<std::string>& description, bool wide,
                                        double gamma = 2.2) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE srgb_primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  const cmsCIExyYTRIPLE wide_primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(ctx, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfileTHR(ctx, &white, wide ? &wide_primaries : &srgb_primaries, curves);
  cmsFreeToneCurve(curve);
  set_description(h, description);
  std::vector<uint8_t> bytes = save(h);
  cmsDeleteContext(ctx);
  return bytes;
}

inline std::vector<uint8_t> gray_profile(const std::string& description) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsToneCurve* curve = cmsBuildGamma(ctx, 2.2);
  cmsHPROFILE h = cmsCreateGrayProfileTHR(ctx, cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  set_description(h, description);
  std::vector<uint8_t> bytes = save(h);
  cmsDeleteContext(ctx);
  return bytes;
}

inline std::vector<uint8_t> lab_profile() {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  std::vector<uint8_t> bytes = save(cmsCreateLab4ProfileTHR(ctx, nullptr));
  cmsDeleteContext(ctx);
  return bytes;
}

}  // namespace corvel_core::icc::testing
