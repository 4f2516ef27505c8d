// Portable Network Graphics files: every colour type and depth, interlaced or not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/raster_formats.h"
#include "imaging/readers/png_alpha.h"
#include "imaging/tiff_codecs.h"

namespace lumra {

class TPNGGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPNGGraphic)

  TPNGGraphic();
  ~TPNGGraphic() override;

  // More than 8 bytes that start with the PNG signature; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the signature and IHDR (CRC checked), then walks the chunks up to gAMA or IEND for
  // the file's gamma. False unless the signature and a usable IHDR come first.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Grey (1 to 16 bits) loads as indexed grey (2 bits widen to 4, 16 narrow to 8), grey with
  // alpha as 8-bit grey, palette images keep their depth (2 bits widen to 4), RGB as 24-bit
  // and RGBA as 32-bit with alpha in the fourth byte. gAMA corrects the colours for a 2.2
  // screen. Pixels the image data does not reach show the background colour. An iCCP
  // profile is kept in Properties.IccProfile (IccProfile()); a damaged one is left out with
  // a warning.
  // Images with transparent pixels become 32-bit with alpha (AlphaFormat afDefined) instead:
  // grey with alpha that is not opaque throughout, and grey, RGB and palette images whose
  // tRNS makes any pixel transparent (the colour key, or the palette entries' alpha values).
  void LoadFromStream(TStream& stream) override;

  // What the last load found: the bKGD colour (white when the file has none) and the tRNS
  // colour of grey and RGB images (none otherwise). Colours are 8 bits per component.
  TPaletteEntry BackgroundColorValue{255, 255, 255, 0};
  std::optional<TPaletteEntry> TransparentColorValue;

 protected:
  struct TChunkHeader {
    uint32_t Length = 0;
    std::array<uint8_t, 4> ChunkTag{};
  };

  // The announced chunk's type, with the case of its letters ignored.
  bool IsChunk(const char (&tag)[5]) const;
  // Reads length and type and starts RunningCRC over the type.
  void ReadChunkHeader(TStream& stream);
  // Reads the announced chunk's data into ChunkData and its CRC, and checks it.
  void ReadChunkData(TStream& stream);
  // Colour manager and pixel format for IHDR's colour type and depth; returns the bytes of
  // one whole pixel (at least 1), the distance the row filters look back.
  size_t SetupColorConverter();

  std::unique_ptr<TLZ77Decoder> InflateDecoder;  // only while loading
  TChunkHeader ChunkHeader;
  uint32_t RunningCRC = 0;
  TByteArray ChunkData;  // the last small chunk read, or the current window of IDAT data
  size_t ChunkReadPos = 0;  // next unused byte of IDAT data in ChunkData
  size_t IdatLeft = 0;      // IDAT bytes in ChunkData from ChunkReadPos on
  size_t PixelStride = 1;
  std::optional<TPalette> PendingPalette;  // from PLTE, given to the bitmap with the image data

 private:
  struct ImageHeader;

  // The signature and IHDR (CRC checked), which Properties then describe; nothing unless
  // they come first and IHDR passes its check.
  std::optional<ImageHeader> ReadHeader(TStream& stream);
  // The file's gamma into Properties, from a gAMA before IEND.
  void ReadGammaProperty(TStream& stream);
  void ReadChunks(TStream& stream);
  void ReadPalette();
  void ReadGamma();
  void ReadBackground();
  void ReadTransparency();
  void ReadColorProfile();
  void SkipOtherChunk(TStream& stream);

  void ReadImageData(TStream& stream);
  // Room for the rows being inflated, and the row above them.
  struct TRowStrip {
    explicit TRowStrip(size_t bytes) : bytes(std::make_unique_for_overwrite<uint8_t[]>(bytes)), size(bytes) {}
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
  };

  void ReadInterlacedRows(TStream& stream, const TRowStrip& strip);
  template <class TakeRow>
  int ReadFilteredRows(TStream& stream, const TRowStrip& strip, size_t rowBytes, int rowCount, TakeRow take);
  size_t ReadRow(TStream& stream, uint8_t* buffer, size_t count, size_t rowLength);
  bool NextIdatPiece(TStream& stream);
  void FinishIdatChunk(TStream& stream);
  void CheckRestOfIdatChunk(TStream& stream);
  void SkipRemainingIdatChunks(TStream& stream);
  void FillBackground(int firstRow, int endRow);
  uint8_t BackgroundIndex() const;
  void ReleaseLoadState();

  std::unique_ptr<ImageHeader> header_;  // IHDR of the image being loaded
  TByteArray transparency_;              // the tRNS chunk's data
  std::optional<PngAlphaPlane> alpha_;   // while reading rows whose alpha the bitmap cannot hold
  uint32_t idatUnread_ = 0;   // bytes of the current IDAT chunk still in the stream
  bool colorsConfigured_ = false;
  bool imageRead_ = false;
  bool correctGamma_ = false;  // a gAMA before the colours were set up asks for correction
  uint32_t paletteEntries_ = 0;             // colours of the PLTE chunk
  std::optional<uint8_t> backgroundIndex_;  // bKGD of a palette image, inside the palette
};

}  // namespace lumra
