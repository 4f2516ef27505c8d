// Dr. Halo CUT images: 8-bit palette indices, run-length coded row by row, with the colours in
// a separate palette file beside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/raster_codecs.h"
#include "imaging/raster_formats.h"

namespace lumra {

// The packets of one row; units are bytes. A row is a 2-byte length word (skipped, never
// trusted) and packets up to a 0 end marker: 1..127 literal bytes follow, 129..255 repeat the
// next byte (count - 128) times, 128 repeats it zero times.
//
// Each call continues the current row, so a row whose end marker lies beyond the packed bytes
// given is finished by the next call with the same dest; RowEnded() tells when the marker has
// been read. The next call after that begins a new row. Output beyond unpackedSize is dropped
// while the packets are still consumed up to the marker, so the rows that follow stay in
// place. Source is left just after the bytes consumed.
class TCUTRLEDecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  // Forgets a row in progress: the next call begins a new row.
  void StartDecompression() override { row_.ended = true; }
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  bool RowEnded() const { return row_.ended; }

 private:
  // Where the current row stands between calls.
  struct RowState {
    bool ended = true;
    uint8_t lengthBytesLeft = 0;  // of the row's length word
    uint8_t literalLeft = 0;      // bytes of a literal packet still to copy
    bool runWaiting = false;      // a run's count has been read, its value byte not yet
    uint8_t runCount = 0;
    size_t position = 0;          // bytes the row's packets have produced so far
  };

  RowState row_;
};

class TCUTGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TCUTGraphic)

  // The format has no signature.
  static bool CanReadStream(TStream&) { return false; }
  // Reads the width and the height (a shorter stream raises the stream read error); always
  // true. Sets the pixel format to 8-bit indexed.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Loads the file with the palette file beside it (same name, extension ".pal").
  void LoadFromFile(const std::string& fileName) override;
  // Colours come from PaletteFileName when it names an existing file, else a grey ramp: a
  // bare stream has no palette file. Rows the data does not reach stay black.
  void LoadFromStream(TStream& stream) override;

  // The palette file of the image being loaded by file name; empty otherwise.
  std::string PaletteFileName;

 private:
  void ConfigureColorManager();
  TPalette ReadPalette();
  void ReadRows(TStream& stream);
};

// The palette file that goes with an image file: its extension replaced by ".pal", or ".pal"
// appended when its name has none.
std::string CUTPaletteFileName(const std::string& imageFileName);

}  // namespace lumra
