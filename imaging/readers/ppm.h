// Portable maps: plain and raw bitmaps, grey maps and pixel maps (P1 to P6).
#pragma once

#include <cstdint>
#include <optional>

#include "imaging/raster_formats.h"

namespace lumra {

class TPPMGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPPMGraphic)

  // "P" and a kind digit 1 to 6, in a stream of more than 10 bytes.
  static bool CanReadStream(TStream& stream);
  // Reads the header (magic, width, height and, except in bitmaps, the maximum sample value)
  // and leaves the stream right after it. False unless it is a usable P1 to P6 header; a
  // kind that is not a digit raises EConvertError.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Bitmaps become 1-bit, grey maps 8-bit grey, pixel maps 24-bit. Samples are scaled from
  // 0 .. maximum to 0 .. 255; raw samples of maxima above 255 take two bytes, most
  // significant first. The stream is left right after the pixel data.
  void LoadFromStream(TStream& stream) override;

 private:
  struct Header {
    uint8_t Kind = 0;  // the digit of the magic
    uint32_t MaxValue = 1;

    bool IsPlain() const { return Kind <= 3; }
    bool IsBitmap() const { return Kind == 1 || Kind == 4; }
    bool IsPixelMap() const { return Kind == 3 || Kind == 6; }
    bool HasWideSamples() const { return !IsPlain() && MaxValue > 255; }
    // Raw words of the maximum 65535 go to the colour manager as stored: it scales them itself.
    bool ManagerTakesWords() const { return HasWideSamples() && MaxValue == 65535; }
    // Samples of other maxima, and every plain number, are scaled by the reader's table first.
    bool NeedsScaleTable() const { return !IsBitmap() && (IsPlain() || (MaxValue != 255 && !ManagerTakesWords())); }
  };
  class Input;
  struct RowContext;

  std::optional<Header> ReadHeader(TStream& stream);
  std::optional<Header> ParseHeader(Input& input);
  void ConfigureColorManager(const Header& header);
  uint64_t LeastDataBytes(const Header& header) const;
  void ReadRows(RowContext& context);
  void ReadPlainBitmapRow(RowContext& context, uint8_t* line);
  void ReadPlainSampleRow(RowContext& context, uint8_t* line);
  void ReadRawSampleRow(RowContext& context, uint8_t* line);
  void ScaleSamples(const RowContext& context, const uint8_t* fileSamples, uint8_t* samples) const;
  size_t RowSampleCount() const;
};

}  // namespace lumra
