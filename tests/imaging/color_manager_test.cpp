// The colour manager's description, tables, routine selection and palettes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_color.h"
#include "imaging/raster_errors.h"

namespace lumra {
namespace {

// The message of the EColorConversionError that f raises, or "" when it raises none.
template <class F>
std::string ConversionError(F&& f) {
  // Only EColorConversionError is caught, so any other exception still fails the test; its Message
  // lets cases compare the exact text.
  try {
    f();
  } catch (const EColorConversionError& error) {
    return error.Message;
  }
  return "";
}

// Cases compare whole strings, so these texts must match the manager's messages character for
// character.
const std::string kNoMethod = "Color conversion failed. Could not find a proper method.";
const std::string kIndexedMismatch = "Conversion between indexed and non-indexed pixel formats is not supported.";
const std::string kBadDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
const std::string kBadCount = "Sample count per pixel does not correspond to the given color scheme.";

// A fresh manager converts 8-bit three-sample RGB into 8-bit BGR, has no selection yet (dirty),
// and builds no YCbCr tables until a selection needs them.
TEST(ColorManagerTest, StartsWithTheDocumentedDefaults) {
  TColorManager manager;
  EXPECT_TRUE(manager.SelectionDirty());
  EXPECT_EQ(manager.SourceSampleBits(), 8);
  EXPECT_EQ(manager.TargetSampleBits(), 8);
  EXPECT_EQ(manager.SourceSampleCount(), 3);
  EXPECT_EQ(manager.TargetSampleCount(), 3);
  EXPECT_EQ(manager.SourceScheme(), psRGB);
  EXPECT_EQ(manager.TargetScheme(), psBGR);
  EXPECT_FLOAT_EQ(manager.ImageGamma(), 1.0f);
  EXPECT_FLOAT_EQ(manager.ScreenGamma(), 2.2f);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[0], 0.299f);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[2], 0.114f);
  EXPECT_EQ(manager.ChromaStepX(), 1);
  EXPECT_TRUE(manager.CrToRed().empty());
  EXPECT_TRUE(manager.SourceOptions().empty());
}

TEST(ColorManagerTest, SampleBitsAcceptOneToSixteen) {
  struct Case {
    uint8_t bits;
    bool accepted;
  };
  // Every depth from 1 to 16 passes, odd ones such as 5 and 12 included; 0 and 17 raise kBadDepth.
  for (const Case c : {Case{1, true}, {5, true}, {8, true}, {12, true}, {16, true}, {0, false}, {17, false}}) {
    SCOPED_TRACE(int{c.bits});
    TColorManager manager;
    EXPECT_EQ(ConversionError([&] { manager.SetSourceSampleBits(c.bits); }), c.accepted ? "" : kBadDepth);
    EXPECT_EQ(ConversionError([&] { manager.SetTargetSampleBits(c.bits); }), c.accepted ? "" : kBadDepth);
    const uint8_t stored = c.accepted ? c.bits : 8;  // a rejected value leaves the old one
    EXPECT_EQ(manager.SourceSampleBits(), stored);
    EXPECT_EQ(manager.TargetSampleBits(), stored);
  }
}

TEST(ColorManagerTest, SampleCountsAcceptOneThreeAndFour) {
  // Counts 0 to 5 are tried; only 1, 3 and 4 pass, and a rejected count keeps the default 3.
  for (uint8_t count = 0; count <= 5; ++count) {
    SCOPED_TRACE(int{count});
    const bool accepted = count == 1 || count == 3 || count == 4;
    TColorManager manager;
    EXPECT_EQ(ConversionError([&] { manager.SetSourceSampleCount(count); }), accepted ? "" : kBadCount);
    EXPECT_EQ(ConversionError([&] { manager.SetTargetSampleCount(count); }), accepted ? "" : kBadCount);
    EXPECT_EQ(manager.SourceSampleCount(), accepted ? count : 3);
    EXPECT_EQ(manager.TargetSampleCount(), accepted ? count : 3);
  }
}

TEST(ColorManagerTest, ConfigureSetsTheWholeDescriptionOrNothing) {
  TColorManager manager;
  // Fields in order: source scheme, bits and count; target scheme, bits and count; then source and
  // target options.
  manager.Configure({psCMYK, 16, 4, psRGBAlpha, 8, 4, {roSwapBytes}, {roGammaCorrect}});
  EXPECT_EQ(manager.SourceScheme(), psCMYK);
  EXPECT_EQ(manager.SourceSampleBits(), 16);
  EXPECT_EQ(manager.SourceSampleCount(), 4);
  EXPECT_EQ(manager.TargetScheme(), psRGBAlpha);
  EXPECT_EQ(manager.TargetSampleBits(), 8);
  EXPECT_EQ(manager.TargetSampleCount(), 4);
  EXPECT_EQ(manager.SourceOptions(), TRowOptions{roSwapBytes});
  EXPECT_EQ(manager.TargetOptions(), TRowOptions{roGammaCorrect});

  // Bits are checked before counts; a rejected format leaves the one before.
  struct Case {
    TRowFormat format;
    std::string error;
  };
  // The first two cases also carry a bad count (2) yet report kBadDepth, which shows the order.
  // The last two have valid bits and fail on the count.
  const Case cases[] = {
      {{psRGB, 0, 2, psBGR, 8, 3}, kBadDepth},
      {{psRGB, 8, 3, psBGR, 17, 2}, kBadDepth},
      {{psRGB, 8, 2, psBGR, 8, 3}, kBadCount},
      {{psRGB, 8, 3, psBGR, 8, 0}, kBadCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ConversionError([&] { manager.Configure(c.format); }), c.error);
    EXPECT_EQ(manager.SourceScheme(), psCMYK);
    EXPECT_EQ(manager.SourceSampleBits(), 16);
    EXPECT_EQ(manager.TargetSampleCount(), 4);
    EXPECT_EQ(manager.SourceOptions(), TRowOptions{roSwapBytes});
  }

  // Only an effective change marks the selection dirty.
  const uint8_t pixel[8] = {};
  uint8_t out[4];
  // The conversion runs the selection and clears the flag, so the next two Configure calls show
  // what counts as a change.
  manager.ConvertRow({pixel}, out, 1, 0xFF);
  // The options differ from those stored, yet the flag stays clear: option lists do not mark the
  // selection dirty.
  manager.Configure({psCMYK, 16, 4, psRGBAlpha, 8, 4, {}, {}});
  EXPECT_FALSE(manager.SelectionDirty());
  // Source bits 16 to 8 is an effective change.
  manager.Configure({psCMYK, 8, 4, psRGBAlpha, 8, 4});
  EXPECT_TRUE(manager.SelectionDirty());
}

TEST(ColorManagerTest, OnlyEffectiveDescriptionChangesMarkTheSelectionDirty) {
  TColorManager manager;
  const uint8_t pixel[3] = {1, 2, 3};
  uint8_t out[3];
  const auto convert = [&] { manager.ConvertRow({pixel}, out, 1, 0xFF); };
  convert();
  EXPECT_FALSE(manager.SelectionDirty());

  // Equal values, options, gammas and chroma parameters all leave the flag clear, even where the
  // gamma and chroma values differ from the defaults.
  manager.SetSourceSampleBits(8);  // same values
  manager.SetTargetSampleCount(3);
  manager.SetSourceScheme(psRGB);
  manager.SetSourceOptions({roSwapBytes});
  manager.SetTargetOptions({roGammaCorrect});
  manager.SetGammaValues(2.0f, 2.2f);
  manager.SetChromaParameters({0.3f}, 2, 1);
  EXPECT_FALSE(manager.SelectionDirty());

  // Each change gets its own freshly selected manager, so one dirtying setter cannot hide
  // another's failure to dirty.
  const std::vector<void (*)(TColorManager&)> changes = {
      [](TColorManager& m) { m.SetSourceSampleBits(16); }, [](TColorManager& m) { m.SetTargetSampleBits(16); },
      [](TColorManager& m) { m.SetSourceSampleCount(4); }, [](TColorManager& m) { m.SetTargetSampleCount(4); },
      [](TColorManager& m) { m.SetSourceScheme(psBGR); },  [](TColorManager& m) { m.SetTargetScheme(psRGB); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    TColorManager fresh;
    fresh.ConvertRow({pixel}, out, 1, 0xFF);
    changes[i](fresh);
    EXPECT_TRUE(fresh.SelectionDirty());
  }
}

TEST(ColorManagerTest, GammaValuesFallBackToDefaultsWhenNotPositive) {
  TColorManager manager;
  // Each value is checked on its own: a zero or negative one is replaced by its default while the
  // other is kept.
  manager.SetGammaValues(0, 0);
  EXPECT_FLOAT_EQ(manager.ImageGamma(), 1.0f);
  EXPECT_FLOAT_EQ(manager.ScreenGamma(), 2.2f);
  manager.SetGammaValues(-1.5f, 1.8f);
  EXPECT_FLOAT_EQ(manager.ImageGamma(), 1.0f);
  EXPECT_FLOAT_EQ(manager.ScreenGamma(), 1.8f);
  manager.SetGammaValues(0.45455f, -3);
  EXPECT_FLOAT_EQ(manager.ImageGamma(), 0.45455f);
  EXPECT_FLOAT_EQ(manager.ScreenGamma(), 2.2f);
}

TEST(ColorManagerTest, GammaTableFollowsTheExponentAndTheDepths) {
  // Values worked out independently from (i / 255)^(1 / 2.2) * 255 with a single-precision exponent.
  TColorManager manager;
  // table is bound once and read again after SetGammaValues, so the later checks need the setter
  // to refill the manager's table at once.
  const auto& table = manager.GammaTable();
  // Entry 1: (1 / 255)^(1 / 2.2) = 0.0805, times 255 is about 20.5, stored as 21; entry 128: 0.731
  // × 255 is about 186.
  const std::vector<std::pair<int, int>> defaults = {{0, 0}, {1, 21}, {10, 59}, {20, 80}, {30, 96}, {128, 186}, {254, 255}, {255, 255}};
  for (const auto& [index, value] : defaults) EXPECT_EQ(table[index], value) << index;

  // Image gamma 1 / 2.2 cancels the screen's (up to the single-precision exponent).
  manager.SetGammaValues(0.45455f, 2.2f);
  // The exponent here is 1 / (0.45455 × 2.2), within single precision of 1, so these entries map
  // to themselves.
  for (int i : {1, 10, 20, 30, 128}) EXPECT_EQ(table[i], i) << i;

  // A 4-bit image: indices and values up to 15; the entries above keep what they held.
  TColorManager low;
  low.SetSourceSampleBits(4);
  low.SetTargetSampleBits(4);
  low.SetGammaValues(1.0f, 2.2f);
  // Entries follow round((i / 15)^(1 / 2.2) × 15); i = 1 gives 0.292 × 15, about 4.4, so 4.
  const std::vector<int> fourBit = {0, 4, 6, 7, 8, 9, 10, 11, 11, 12, 12, 13, 14, 14, 15, 15};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(low.GammaTable()[i], fourBit[i]) << i;
  // Index 128 lies past the 16 refilled entries and still holds the default table's 186.
  EXPECT_EQ(low.GammaTable()[128], 186);

  // A low-depth source into 16-bit targets never runs past the 256 entries.
  TColorManager wide;
  wide.SetSourceSampleBits(4);
  wide.SetTargetSampleBits(16);
  wide.SetGammaValues(1.0f, 1.0f);
  // With both gammas 1 the entries are identity; the luma weight checked next must come through
  // the refill unchanged.
  EXPECT_EQ(wide.GammaTable()[255], 255);
  EXPECT_FLOAT_EQ(wide.LumaWeights()[0], 0.299f);
}

TEST(ColorManagerTest, ChromaParametersCheckTheStepsButKeepTheWeights) {
  TColorManager manager;
  // Three weights replace all three; steps 2 and 2 are allowed.
  manager.SetChromaParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[1], 0.7154f);
  EXPECT_EQ(manager.ChromaStepX(), 2);
  EXPECT_EQ(manager.ChromaStepY(), 2);

  manager.SetChromaParameters({0.5f}, 4, 1);  // one weight: the others stay
  EXPECT_FLOAT_EQ(manager.LumaWeights()[0], 0.5f);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[1], 0.7154f);

  const std::string badStep = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
  const std::string badOrder = "Vertical subsampling value must be <= horizontal subsampling value.";
  // 3 and 0 are outside 1, 2 and 4; horizontal 1 with vertical 2 breaks the order rule.
  EXPECT_EQ(ConversionError([&] { manager.SetChromaParameters({0.1f, 0.2f}, 3, 1); }), badStep);
  EXPECT_EQ(ConversionError([&] { manager.SetChromaParameters({0.1f}, 2, 0); }), badStep);
  EXPECT_EQ(ConversionError([&] { manager.SetChromaParameters({0.1f}, 1, 2); }), badOrder);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[0], 0.1f);  // stored before the checks
  EXPECT_FLOAT_EQ(manager.LumaWeights()[1], 0.2f);
  EXPECT_EQ(manager.ChromaStepX(), 4);  // the steps are not
  EXPECT_EQ(manager.ChromaStepY(), 1);

  // An empty weight list changes no weight, and steps 1 and 1 pass.
  manager.SetChromaParameters({}, 1, 1);
  EXPECT_FLOAT_EQ(manager.LumaWeights()[0], 0.1f);
}

TEST(ColorManagerTest, PixelFormatFollowsBitsAndCount) {
  struct Case {
    uint8_t bits, count;
    TPixelFormat format;
  };
  // One sample: 1 bit gives pf1bit, 2 or 4 give pf4bit, 8 or 16 give pf8bit and 5 gives pfCustom.
  // Three samples of 1 or 5 bits give pf15bit and of 8 or 16 give pf24bit. Four samples of 8 or 16
  // give pf32bit and of 4 give pfCustom.
  const Case cases[] = {
      {1, 1, pf1bit},    {2, 1, pf4bit},    {4, 1, pf4bit},    {5, 1, pfCustom}, {8, 1, pf8bit},
      {16, 1, pf8bit},   {1, 3, pf15bit},   {5, 3, pf15bit},   {8, 3, pf24bit},  {16, 3, pf24bit},
      {4, 4, pfCustom},  {8, 4, pf32bit},   {16, 4, pf32bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.count));
    TColorManager manager;
    // Bits go in before counts, and source and target must agree on the same mapping.
    manager.SetTargetSampleBits(c.bits);
    manager.SetTargetSampleCount(c.count);
    manager.SetSourceSampleBits(c.bits);
    manager.SetSourceSampleCount(c.count);
    EXPECT_EQ(manager.TargetPixelFormat(), c.format);
    EXPECT_EQ(manager.SourcePixelFormat(), c.format);
  }
}

TEST(ColorManagerTest, SelectionRejectsWhatNoRoutineHandles) {
  struct Case {
    const char* name;
    TRowFormat format;
    std::string error;
  };
  // Grey, grey with alpha and indexed sources may feed an indexed target, other colour sources may
  // not, and grey with alpha as a target is refused with the same mismatch. CMY, unknown, RGB to
  // CMYK and the listed depth pairs report kNoMethod instead.
  const Case cases[] = {
      {"grey to indexed", {psGray, 8, 1, psIndexed, 8, 1}, ""},
      {"grey alpha to indexed", {psGrayAlpha, 16, 1, psIndexed, 8, 1}, ""},
      {"indexed 16 to 4", {psIndexed, 16, 1, psIndexed, 4, 1}, ""},
      {"RGB to indexed", {psRGB, 8, 3, psIndexed, 8, 1}, kIndexedMismatch},
      {"indexed to BGR", {psIndexed, 8, 1, psBGR, 8, 3}, kIndexedMismatch},
      {"grey alpha as target", {psGray, 8, 1, psGrayAlpha, 8, 1}, kIndexedMismatch},
      {"CMY", {psCMY, 8, 3, psBGR, 8, 3}, kNoMethod},
      {"unknown", {psUnknown, 8, 3, psBGR, 8, 3}, kNoMethod},
      {"RGB to CMYK", {psRGB, 8, 3, psCMYK, 8, 4}, kNoMethod},
      {"grey 4 to 16", {psGray, 4, 1, psGray, 16, 1}, kNoMethod},
      // Depths of 9 to 15 bits would make the bit packer overrun an 8-bit bitmap row.
      {"grey 12 to 12", {psGray, 12, 1, psGray, 12, 1}, kNoMethod},
      {"grey 12 to 16", {psGray, 12, 1, psGray, 16, 1}, kNoMethod},
      {"indexed 12 to 8", {psIndexed, 12, 1, psIndexed, 8, 1}, kNoMethod},
      {"indexed 16 to 12", {psIndexed, 16, 1, psIndexed, 12, 1}, kNoMethod},
      {"grey alpha 4 to 8", {psGrayAlpha, 4, 1, psIndexed, 8, 1}, kNoMethod},
  };
  // Sixteen zero bytes cover one pixel of every listed format.
  uint8_t source[16] = {}, target[16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TColorManager manager;
    manager.Configure(c.format);
    EXPECT_EQ(ConversionError([&] { manager.ConvertRow({source}, target, 1, 0xFF); }), c.error);
    // A failed selection is tried, and fails, again on the next row.
    EXPECT_EQ(ConversionError([&] { manager.ConvertRow({source}, target, 1, 0xFF); }), c.error);
    // Only the indexed mismatch leaves the flag set; success and kNoMethod leave it clear, yet the
    // kNoMethod rows still raise again on the second call.
    EXPECT_EQ(manager.SelectionDirty(), c.error == kIndexedMismatch);
  }
}

TEST(ColorManagerTest, SelectionMaintainsTheAlphaOption) {
  TColorManager manager;
  manager.Configure({psRGBAlpha, 8, 4, psBGR, 8, 3});
  // The selection decides the alpha option: the 4-sample RGBA source gets roWithAlpha and the
  // 3-sample BGR target loses it.
  manager.SetTargetOptions({roWithAlpha, roGammaCorrect});  // the reader's alpha is overruled
  const uint8_t pixel[4] = {1, 2, 3, 4};
  uint8_t out[4] = {};
  manager.ConvertRow({pixel}, out, 1, 0xFF);
  EXPECT_TRUE(manager.SourceOptions().contains(roWithAlpha));
  EXPECT_FALSE(manager.TargetOptions().contains(roWithAlpha));
  // Other target options survive the adjustment.
  EXPECT_TRUE(manager.TargetOptions().contains(roGammaCorrect));
}

// A reader that loads a second image of the same layout configures the manager again without
// a new selection: the rows must still be read and written with their alpha.
TEST(ColorManagerTest, ConfiguringTheSameLayoutAgainKeepsTheAlpha) {
  TColorManager manager;
  const TRowFormat rgba{psRGBAlpha, 8, 4, psBGRAlpha, 8, 4};
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> expected = {3, 2, 1, 4, 7, 6, 5, 8};
  // Both loads must give R and B swapped with alpha kept in the fourth byte, so 1 2 3 4 becomes 3
  // 2 1 4.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    manager.Configure(rgba);
    std::vector<uint8_t> out(8);
    manager.ConvertRow({pixels}, out.data(), 2, 0xFF);
    EXPECT_EQ(out, expected);
  }
}

TEST(ColorManagerTest, PlanarRowsMustBringAPlanePerSample) {
  struct Case {
    TPixelScheme scheme;
    size_t planes;
    bool accepted;
  };
  // One plane passes for RGB; otherwise the plane count must reach the scheme's samples. So RGB
  // takes 3 or 4, and RGBA and CMYK need 4, even though the source sample count stays at its
  // default 3.
  const Case cases[] = {
      {psRGB, 1, true},  {psRGB, 2, false},     {psRGB, 3, true},      {psRGB, 4, true},
      {psRGBAlpha, 3, false}, {psRGBAlpha, 4, true}, {psCMYK, 3, false}, {psCMYK, 4, true},
      {psYCbCr, 2, false}, {psCIELab, 3, true},
  };
  const uint8_t plane[4] = {};
  const void* planes[4] = {plane, plane, plane, plane};
  uint8_t out[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scheme) + "/" + std::to_string(c.planes));
    TColorManager manager;
    manager.SetSourceScheme(c.scheme);
    EXPECT_EQ(ConversionError([&] { manager.ConvertRow(planes, c.planes, out, 1, 0xFF); }),
              c.accepted ? "" : kBadCount);
  }
  TColorManager manager;
  // No planes at all is a bad count as well.
  EXPECT_EQ(ConversionError([&] { manager.ConvertRow(planes, 0, out, 1, 0xFF); }), kBadCount);
}

TEST(ColorManagerTest, YCbCrTablesAreBuiltByTheSelection) {
  TColorManager manager;
  manager.SetSourceScheme(psYCbCr);
  // Setting the scheme alone builds nothing; the tables appear with the first ConvertRow.
  EXPECT_TRUE(manager.CrToRed().empty());
  const uint8_t pixel[3] = {128, 128, 128};
  uint8_t out[3];
  manager.ConvertRow({pixel}, out, 1, 0xFF);
  ASSERT_EQ(manager.CrToRed().size(), 256u);
  // Factors 1.402, 0.7141362, 1.772 and 0.3441363 from the default weights.
  EXPECT_EQ(manager.CrToRed()[128], 0);
  // Entries are round((c − 128) × factor): 127 × 1.402 = 178.05 gives 178 and −128 × 1.772 =
  // −226.8 gives −227. Green entries are negated, so −round(127 × 0.7141362) = −91 and −round(−128
  // × 0.3441363) = 44.
  EXPECT_EQ(manager.CrToRed()[255], 178);
  EXPECT_EQ(manager.CbToBlue()[0], -227);
  EXPECT_EQ(manager.CrToGreen()[255], -91);
  EXPECT_EQ(manager.CbToGreen()[0], 44);

  // Photo YCC centres the chroma at 137 and 156.
  manager.SetSourceScheme(psPhotoYCC);
  // Changing the scheme marks the selection dirty, so this row rebuilds the tables around the new
  // centres.
  manager.ConvertRow({pixel}, out, 1, 0xFF);
  EXPECT_EQ(manager.CrToRed()[137], 0);
  EXPECT_EQ(manager.CrToGreen()[137], 0);
  EXPECT_EQ(manager.CbToBlue()[156], 0);
  EXPECT_EQ(manager.CbToGreen()[156], 0);
  EXPECT_EQ(manager.CrToRed()[128], -13);  // round(-9 * 1.402)

  // Weights take effect at the next selection; exact halves round to even.
  manager.SetChromaParameters({0.25f, 0.75f, 0.25f}, 1, 1);  // factors 1.5, 0.5, 1.5, 0.5
  // Chroma parameters alone leave the selection clean; setting the scheme back forces the rebuild
  // that picks up the new weights.
  manager.SetSourceScheme(psYCbCr);
  manager.ConvertRow({pixel}, out, 1, 0xFF);
  EXPECT_EQ(manager.CrToRed()[129], 2);    // 1.5
  EXPECT_EQ(manager.CrToRed()[131], 4);    // 4.5
  EXPECT_EQ(manager.CrToRed()[127], -2);   // -1.5
  EXPECT_EQ(manager.CrToGreen()[129], 0);  // -round(0.5)
  EXPECT_EQ(manager.CbToGreen()[131], -2); // -round(1.5)
}

TEST(ColorManagerTest, GrayPaletteIsARampOfTheTargetDepth) {
  TColorManager manager;
  // With one 8-bit sample the ramp has 256 entries, each level in red, green and blue and 0 in the
  // fourth field.
  manager.SetTargetSampleCount(1);
  const TPalette eightBit = manager.BuildGrayPalette(false);
  ASSERT_EQ(eightBit.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    EXPECT_EQ(eightBit[i], (TPaletteEntry{g, g, g, 0})) << i;
  }

  manager.SetTargetSampleBits(1);
  EXPECT_EQ(manager.BuildGrayPalette(false), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  // true reverses the ramp, white first.
  EXPECT_EQ(manager.BuildGrayPalette(true), (TPalette{{255, 255, 255, 0}, {0, 0, 0, 0}}));

  manager.SetTargetSampleBits(4);
  const TPalette fourBit = manager.BuildGrayPalette(true);
  ASSERT_EQ(fourBit.size(), 16u);
  EXPECT_EQ(fourBit[0].peRed, 255);
  // Sixteen levels in steps of 17, reversed: entry 1 is 255 − 17 = 238.
  EXPECT_EQ(fourBit[1].peGreen, 238);
  EXPECT_EQ(fourBit[15].peBlue, 0);

  manager.SetTargetSampleBits(8);
  // With roGammaCorrect each level passes through the default gamma table, so 1 becomes 21 and 128
  // becomes 186.
  manager.SetTargetOptions({roGammaCorrect});
  const TPalette corrected = manager.BuildGrayPalette(false);
  EXPECT_EQ(corrected[1].peRed, 21);
  EXPECT_EQ(corrected[128].peBlue, 186);
}

TEST(ColorManagerTest, PaletteReadsEachLayout) {
  TColorManager manager;
  manager.SetSourceSampleCount(1);
  manager.SetTargetSampleCount(1);
  const uint8_t triples[] = {10, 20, 30, 40, 50, 60};
  // Layout 0 reads interleaved triples; the last argument swaps the first and third byte of each.
  EXPECT_EQ(manager.BuildPalette({triples}, 0, 2, false), (TPalette{{10, 20, 30, 0}, {40, 50, 60, 0}}));
  EXPECT_EQ(manager.BuildPalette({triples}, 0, 2, true), (TPalette{{30, 20, 10, 0}, {60, 50, 40, 0}}));

  const uint8_t quads[] = {10, 20, 30, 99, 40, 50, 60, 99};
  // Layout 1 reads four bytes per entry and skips the fourth.
  EXPECT_EQ(manager.BuildPalette({quads}, 1, 2, true), (TPalette{{30, 20, 10, 0}, {60, 50, 40, 0}}));

  const uint8_t red[] = {1, 2}, green[] = {3, 4}, blue[] = {5, 6};
  // Layout 2 takes one 8-bit plane each for red, green and blue.
  EXPECT_EQ(manager.BuildPalette({red, green, blue}, 2, 2, false), (TPalette{{1, 3, 5, 0}, {2, 4, 6, 0}}));

  // 16-bit planes: $1234 is 4660, and 4660 * 255 div 65535 = 18; $3412 gives 51.
  const uint8_t wordsRed[] = {0x12, 0x34, 0xFF, 0xFF}, wordsGreen[] = {0, 0, 0, 0x80}, wordsBlue[] = {0x34, 0x12, 0, 0};
  // Without roSwapBytes a 16-bit plane is read low byte first (0x12 0x34 is $3412); roSwapBytes
  // reads it high byte first. Scaling uses integer division, so green $8000 gives 127 and the
  // swapped $0080 gives 0.
  manager.SetSourceOptions({roSwapBytes});
  EXPECT_EQ(manager.BuildPalette({wordsRed, wordsGreen, wordsBlue}, 6, 2, false),
            (TPalette{{18, 0, 51, 0}, {255, 0, 0, 0}}));
  manager.SetSourceOptions({});
  EXPECT_EQ(manager.BuildPalette({wordsRed, wordsGreen, wordsBlue}, 6, 2, false),
            (TPalette{{51, 0, 18, 0}, {255, 127, 0, 0}}));

  manager.SetTargetOptions({roGammaCorrect});
  // 10, 20 and 30 become 59, 80 and 96, the default gamma table's values.
  EXPECT_EQ(manager.BuildPalette({triples}, 0, 1, false), (TPalette{{59, 80, 96, 0}}));

  // Layout 3 is not handled, and layout 2 with only two planes fails the same way.
  EXPECT_EQ(ConversionError([&] { manager.BuildPalette({triples}, 3, 2, false); }), kNoMethod);
  EXPECT_EQ(ConversionError([&] { manager.BuildPalette({red, green}, 2, 2, false); }), kNoMethod);
}

TEST(ColorManagerTest, PaletteKeepsAtMost256Entries) {
  TColorManager manager;
  std::vector<uint8_t> table(300 * 3);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i / 3);
  // table[i] is i / 3, so entry j is grey j as a byte; only the first 256 entries are kept, the
  // last being 255.
  const TPalette palette = manager.BuildPalette({table.data()}, 0, 300, false);
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[255], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(ColorManagerTest, PaletteFollowsTheIndexScalingBetweenDepths) {
  TColorManager manager;
  // Four colours of a 2-bit image spread over a 4-bit palette: index v lands on 5 * v.
  manager.SetSourceSampleBits(2);
  manager.SetTargetSampleBits(4);
  const uint8_t four[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  // Four source colours over sixteen entries: entry k takes colour k × 3 div 15, so 4 gives 0, 5
  // gives 1 and 15 gives 3.
  const TPalette spread = manager.BuildPalette({four}, 0, 4, false);
  ASSERT_EQ(spread.size(), 16u);
  const int expected[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(spread[k].peRed, expected[k]) << k;

  // A table shorter than the depth allows leaves the rest black instead of reading past it.
  const TPalette shortTable = manager.BuildPalette({four}, 0, 2, false);
  ASSERT_EQ(shortTable.size(), 16u);
  EXPECT_EQ(shortTable[9].peRed, 1);
  EXPECT_EQ(shortTable[10], (TPaletteEntry{}));
  EXPECT_EQ(shortTable[15], (TPaletteEntry{}));

  // 16-bit indices shown at 8 bits: entry k is the colour of 16-bit index 257 * k.
  manager.SetSourceSampleBits(16);
  manager.SetTargetSampleBits(8);
  std::vector<uint8_t> plane(65536 * 2);
  // Each 16-bit index holds its own value low byte first, matching the default byte order; green
  // and blue are zero.
  for (uint32_t index = 0; index < 65536; ++index) {
    plane[index * 2] = static_cast<uint8_t>(index);
    plane[index * 2 + 1] = static_cast<uint8_t>(index >> 8);
  }
  const std::vector<uint8_t> zeros(plane.size());
  const TPalette wide = manager.BuildPalette({plane.data(), zeros.data(), zeros.data()}, 6, 65536, false);
  ASSERT_EQ(wide.size(), 256u);
  // Entry k reads index k × 65535 div 255 = 257k, whose value scaled back to 8 bits is k.
  EXPECT_EQ(wide[1].peRed, 257 * 255 / 65535);
  EXPECT_EQ(wide[128].peRed, 128 * 257 * 255 / 65535);
  EXPECT_EQ(wide[255].peRed, 255);
}

}  // namespace
}  // namespace lumra
