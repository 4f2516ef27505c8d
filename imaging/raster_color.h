// The colour manager: turns rows of file samples into rows of bitmap pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/raster_kinds.h"
#include "platform/bitmap.h"
#include "platform/enum_set.h"

namespace lumra {

// roAssociatedAlpha: the colour samples were multiplied by the alpha sample; a target with
// alpha receives them divided out again. roInvertedInk: CMYK samples count from full ink (0)
// to no ink (the top value), the way Photoshop stores them.
enum TRowOption : uint8_t {
  roWithAlpha,
  roGammaCorrect,
  roSwapBytes,
  roLabByteScale,
  roLabBiasedChroma,
  roAssociatedAlpha,
  roInvertedInk,
};
using TRowOptions = TEnumSet<TRowOption>;

// Everything a reader tells the colour manager about its rows and the bitmap's, set in one
// statement with TColorManager::Configure. The defaults are the manager's own.
struct TRowFormat {
  TPixelScheme SourceScheme = psRGB;
  uint8_t SourceSampleBits = 8;
  uint8_t SourceSampleCount = 3;
  TPixelScheme TargetScheme = psBGR;
  uint8_t TargetSampleBits = 8;
  uint8_t TargetSampleCount = 3;
  TRowOptions SourceOptions = {};
  TRowOptions TargetOptions = {};
  // The white of L*a*b* samples as a chromaticity; (0, 0) means D50.
  double LabWhiteX = 0;
  double LabWhiteY = 0;
};

class TColorManager {
 public:
  TColorManager();

  uint8_t SourceSampleBits() const { return sourceSampleBits_; }
  uint8_t TargetSampleBits() const { return targetSampleBits_; }
  uint8_t SourceSampleCount() const { return sourceSampleCount_; }
  uint8_t TargetSampleCount() const { return targetSampleCount_; }
  TPixelScheme SourceScheme() const { return sourceScheme_; }
  TPixelScheme TargetScheme() const { return targetScheme_; }
  TRowOptions SourceOptions() const { return sourceOptions_; }
  TRowOptions TargetOptions() const { return targetOptions_; }

  // Sets the whole description. The bits and counts are checked first, in the order of the
  // fields, and a failed check changes nothing.
  void Configure(const TRowFormat& format);

  void SetSourceSampleBits(uint8_t bits);
  void SetTargetSampleBits(uint8_t bits);
  void SetSourceSampleCount(uint8_t count);
  void SetTargetSampleCount(uint8_t count);
  void SetSourceScheme(TPixelScheme scheme);
  void SetTargetScheme(TPixelScheme scheme);
  void SetSourceOptions(TRowOptions options) { sourceOptions_ = options; }
  void SetTargetOptions(TRowOptions options) { targetOptions_ = options; }

  void SetGammaValues(float forImage, float forScreen);
  void SetChromaParameters(std::initializer_list<float> weights, uint8_t stepX, uint8_t stepY);
  // The white that L*a*b* samples are relative to, as a chromaticity (x, y). (0, 0), or any
  // point that is no colour, gives D50, the white of Photoshop files and the default of TIFF.
  void SetLabWhitePoint(double x, double y);

  // Converts one row. sources holds one pointer for interleaved samples or one per plane;
  // pixel i is written only when bit 7 - (i mod 8) of mask is set, and the sources hold the
  // selected pixels back to back. Sources and target must not overlap.
  void ConvertRow(const void* const* sources, size_t sourceCount, void* target, uint32_t pixelCount,
                  uint8_t mask);
  void ConvertRow(std::initializer_list<const void*> sources, void* target, uint32_t pixelCount,
                  uint8_t mask) {
    ConvertRow(sources.begin(), sources.size(), target, pixelCount, mask);
  }

  TPalette BuildPalette(const void* const* data, size_t dataCount, uint8_t layout, uint32_t colorCount,
                        bool blueFirst);
  TPalette BuildPalette(std::initializer_list<const void*> data, uint8_t layout, uint32_t colorCount,
                        bool blueFirst) {
    return BuildPalette(data.begin(), data.size(), layout, colorCount, blueFirst);
  }
  TPalette BuildGrayPalette(bool minIsWhite);

  TPixelFormat SourcePixelFormat() const;
  TPixelFormat TargetPixelFormat() const;

  [[noreturn]] static void RaiseConversionError(const std::string& message);

  // Read-only views of the state, for tests and for readers that need a table.
  bool SelectionDirty() const { return selectionDirty_; }
  float ImageGamma() const { return imageGamma_; }
  float ScreenGamma() const { return screenGamma_; }
  const std::array<uint8_t, 256>& GammaTable() const { return gammaTable_; }
  const std::array<float, 3>& LumaWeights() const { return lumaWeights_; }
  uint8_t ChromaStepX() const { return chromaStepX_; }
  uint8_t ChromaStepY() const { return chromaStepY_; }
  const std::vector<int>& CrToRed() const { return crToRed_; }
  const std::vector<int>& CbToBlue() const { return cbToBlue_; }
  const std::vector<int>& CrToGreen() const { return crToGreen_; }
  const std::vector<int>& CbToGreen() const { return cbToGreen_; }

 private:
  using RowRoutine = void (TColorManager::*)(const void* const* sources, void* target, uint32_t pixelCount,
                                             uint8_t mask);
  void SelectRowConverter();
  void SetAlphaOptions();  // roWithAlpha on each side exactly when its scheme has alpha
  RowRoutine ChooseRowRoutine() const;
  void BuildYCbCrTables();
  size_t PlanesNeeded() const;  // source pointers a planar row must bring for the source scheme

  // The row routines. Each reads the manager's state and never changes it; sourcePlanes_
  // tells an interleaved row (1) from a planar one.
  void RowRGBToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowRGBToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowBGRToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowBGRToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowCMYKToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowCMYKToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowLabToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowLabToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowYCbCrToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowYCbCrToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowPhotoYCCToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowPhotoYCCToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowGrayToGray(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowRepackIndexed(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowIndexed16To16(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowIndexed16ToBits(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);
  void RowIndexedBitsTo16(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask);

  // What the routines of one family share; ReverseOrder writes the three colour components
  // in the opposite order to the one they are read or computed in.
  template <bool ReverseOrder>
  void ConvertRGBLike(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const;
  template <bool ReverseOrder>
  void ConvertCMYK(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const;
  template <bool ReverseOrder>
  void ConvertLab(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const;
  template <bool ReverseOrder>
  void ConvertYCC(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const;

  bool selectionDirty_ = true;
  uint8_t sourceSampleBits_ = 8;
  uint8_t targetSampleBits_ = 8;
  uint8_t sourceSampleCount_ = 3;
  uint8_t targetSampleCount_ = 3;
  float imageGamma_ = 1.0f;
  float screenGamma_ = 2.2f;
  std::array<uint8_t, 256> gammaTable_{};
  std::array<float, 3> lumaWeights_{0.299f, 0.587f, 0.114f};
  uint8_t chromaStepX_ = 1;
  uint8_t chromaStepY_ = 1;
  std::vector<int> crToRed_, cbToBlue_, crToGreen_, cbToGreen_;
  // XYZ relative to the L*a*b* white (X = Y = Z = 1 for white) to linear sRGB, row by row.
  std::array<double, 9> labToLinearRGB_{};
  TPixelScheme sourceScheme_ = psRGB;
  TPixelScheme targetScheme_ = psBGR;
  RowRoutine rowConverter_ = nullptr;
  size_t sourcePlanes_ = 1;  // how many source pointers the current row came with
  TRowOptions sourceOptions_;
  TRowOptions targetOptions_;
};

}  // namespace lumra
