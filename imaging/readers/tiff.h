// Tagged image files (.tif, .tiff, .fax): the first image of the file, decoded strip by strip
// (or tile by tile) straight into the bitmap's rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/raster_codecs.h"
#include "imaging/raster_formats.h"
#include "imaging/readers/tiff_directory.h"

namespace lumra {

class TTIFFGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TTIFFGraphic)

  TTIFFGraphic();
  ~TTIFFGraphic() override;

  // More than 8 bytes from the current position, "II" or "MM", version 42 (or 43 with a
  // complete BigTIFF header) and a first directory inside the stream; the stream position is
  // restored.
  static bool CanReadStream(TStream& stream);
  // Reads the header at StreamStart and directory number imageIndex (0 = first) into
  // DirEntries and Properties; false when the header, the directory or the image size is
  // unusable. Directory chains that loop end with false.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The directories of the chain (0 when the stream holds no TIFF header).
  uint32_t ImageCount(TStream& stream) override;
  // Loads image ImageIndex (a number past the last raises the no-such-image error). Offsets in
  // the file count from the stream position at the call, so a TIFF embedded in another file
  // loads once the stream stands at its start. Tag 34675's colour profile goes to
  // Properties.IccProfile.
  void LoadFromStream(TStream& stream) override;
  // Reading only: nothing is written in this format.
  void SaveToStream(TStream&) override {}

  // The orientation tag (274) of the image read, in EXIF numbering (platform/exif_orientation.h);
  // 1 when the file has none or one outside 1 .. 8.
  int ExifOrientation() const { return orientation_; }
  // Turns the loaded pixels upright by that orientation, which is 1 afterwards.
  void StandUpright();

  // A value of the directory last read, as TTiffDirectory::ReadValue gives it.
  uint32_t ReadValue(uint16_t tag, uint32_t defaultValue) const { return DirEntries.ReadValue(tag, defaultValue); }

  TTiffDirectory DirEntries;  // the directory last read, its entries sorted by tag
  std::array<uint16_t, 3 * 256> ColorMapWords{};  // red, green then blue, in file byte order
  TFloatArray ChromaWeights;                      // YCbCr luma weights
  TFloatArray WhitePoint;                         // L*a*b* images: the white's x, y, when the file gives it

 protected:
  // Samples per pixel as stored (tag 277): Properties.SampleCount leaves out extra samples
  // the picture does not show, but the rows still hold them.
  uint32_t StoredSamples = 0;
  // The alpha sample is associated: the colour samples were multiplied by it.
  bool AssociatedAlpha = false;
  bool FloatSamples = false;  // SampleFormat 3: IEEE floats, shown as 0..1

 private:
  struct BlockGrid;
  class BlockReader;
  class Band;

  bool FillProperties(TStream& stream);
  void ReadColorProfile(TStream& stream);

  void CheckCompression() const;
  void CheckColorLayout() const;
  bool ChromaIsFull() const;
  void ConfigureColorManager();
  void SetPaletteFromFile(TStream& stream);
  std::unique_ptr<TDecoder> CreateDecoder(uint32_t blockWidth, const TImageProperties* blockInfo);

  BlockGrid MakeGrid() const;
  uint32_t StripRowsAt(size_t strip) const;
  uint64_t StripsPerPlane() const;
  void ReadImage(TStream& stream);
  void ReadStrips(const BlockGrid& grid, BlockReader& reader, Band& band);
  void ReadRawStrips(const BlockGrid& grid, BlockReader& reader, Band& band);
  void ReadTiles(const BlockGrid& grid, BlockReader& reader, Band& band);
  void UndoPredictor(const BlockGrid& grid, uint8_t* rows, uint32_t count, size_t lineBytes);
  void ConvertBand(const BlockGrid& grid, const Band& band, uint32_t rows);
  const uint8_t* CompactRow(const uint8_t* row, uint32_t width, size_t sampleBytes);
  void WidenRows(std::array<const void*, 4>& sources, size_t planes, size_t count);

  TImageProperties blockInfo_;       // what the decoder is told of one block (a tile is an image of its own)
  std::vector<uint8_t> compactRow_;  // a row without the samples the picture does not show
  std::vector<uint16_t> widenedRows_;  // 12- and 32-bit samples as 16-bit ones, a row per plane
  std::vector<uint8_t> scratch_;       // a row's bytes while floating-point prediction is undone
  int orientation_ = 1;
};

}  // namespace lumra
