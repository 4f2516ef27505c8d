// Colour profiles made with Little CMS for the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace lumra::testing {

// An RGB profile of wider gamut than sRGB: Adobe-RGB-like primaries, gamma 2.2, D65 white.
// With `curvePoints` its tone curves are tables of that many points, which makes the profile
// as large as a case needs (about 2 bytes a point), e.g. more than one JPEG marker holds.
std::vector<uint8_t> WideGamutProfile(int curvePoints = 0);
// A grey profile: valid, but not one for RGB colours.
std::vector<uint8_t> GreyProfile();

}  // namespace lumra::testing
