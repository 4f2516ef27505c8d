// Writing PNG files (through libpng): 8-bit RGB or RGBA, with optional tEXt chunks.
#pragma once

#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra {

// A tEXt chunk: a Latin-1 keyword of 1 to 79 characters and its text.
struct TPngText {
  std::string Key;
  std::string Text;
};

enum class TPngChannels { RGB, RGBA };

// Writes the bitmap as a PNG file of 8-bit channels. Any pixel format is taken (indexed ones
// through their palette); RGBA takes alpha from the fourth byte of 32-bit pixels and is opaque
// for other formats. An empty bitmap raises EInvalidGraphicOperation and writes nothing; a
// keyword that PNG does not allow raises EInvalidGraphicOperation; a failing stream raises its
// own error.
void WritePngFile(const TBitmap& bitmap, TStream& stream, TPngChannels channels,
                  std::span<const TPngText> texts = {});

// Writes the PNG file atomically: the file appears whole or not at all.
void SavePngFile(const TBitmap& bitmap, const std::string& fileName, TPngChannels channels,
                 std::span<const TPngText> texts = {}, TCommitMode commit = cmFlushToDisk);

}  // namespace lumra
