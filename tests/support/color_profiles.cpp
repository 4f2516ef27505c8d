/*
 * Builds ICC profiles with Little CMS and turns them into bytes for the tests. WideGamutProfile
 * and GreyProfile each build their tone curves, make a profile from them and free the curves. They
 * then hand the profile to Saved, which serialises it to memory and closes it. A profile that
 * cannot be built or saved ends in a std::runtime_error, never in an empty vector.
 */
#include "tests/support/color_profiles.h"

#include <lcms2.h>

#include <cmath>
#include <stdexcept>

namespace lumra::testing {

namespace {

// Saved owns the profile and closes it on every path. The first cmsSaveProfileToMem call, with a
// null buffer, only reports the size. A null profile or a failure at either step throws.
std::vector<uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  if (bytes.empty()) throw std::runtime_error("Little CMS did not make the test profile");
  return bytes;
}

// With 0 points the curve is the parametric gamma 2.2. Otherwise it is a table sampling x^2.2 over
// 0..1, scaled to 65535. For example, 3 points give 0, round(65535 * 0.5^2.2) = 14263, and 65535.
cmsToneCurve* GammaCurve(int points) {
  if (points == 0) return cmsBuildGamma(nullptr, 2.2);
  std::vector<cmsUInt16Number> table(static_cast<size_t>(points));
  for (size_t i = 0; i < table.size(); ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(points - 1);
    table[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * std::pow(x, 2.2)));
  }
  return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(points), table.data());
}

}  // namespace

std::vector<uint8_t> WideGamutProfile(int curvePoints) {
  cmsCIExyY white;
  // A 6504 K colour temperature gives the D65 white point.
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // A curve of its own per channel: one shared curve is written once.
  cmsToneCurve* curves[3] = {GammaCurve(curvePoints), GammaCurve(curvePoints), GammaCurve(curvePoints)};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The curves are freed as soon as cmsCreateRGBProfile has returned. A null profile is left for
  // Saved to report.
  for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
  return Saved(profile);
}

std::vector<uint8_t> GreyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Saved(profile);
}

}  // namespace lumra::testing
