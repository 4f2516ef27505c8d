// The frames of one scanned page put together as a bitmap: one RGB frame, one grey frame or
// three single-colour frames, at 1, 8 or 16 bits per sample.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"

namespace lumra {

enum TScanFrameKind { sfGray, sfRGB, sfRed, sfGreen, sfBlue };

struct TScanFrame {
  TScanFrameKind Kind = sfGray;
  int Depth = 8;          // bits per sample: 1, 8 or 16
  int Width = 0;          // pixels per line
  int BytesPerLine = 0;   // may hold padding after the pixels
  std::vector<uint8_t> Data;  // whole lines, top line first

  int Lines() const { return BytesPerLine > 0 ? static_cast<int>(Data.size() / BytesPerLine) : 0; }
};

// Grey frames become 8-bit bitmaps with a grey palette (1-bit ones 1-bit, where 1 is black,
// as in line art); colour becomes 24-bit, a 1-bit colour sample lighting its channel fully. 16-bit samples are in the host's byte order and keep their high
// byte. Raises EInvalidGraphic for frames that disagree or hold less than their lines need.
std::unique_ptr<TBitmap> BitmapFromFrames(const std::vector<TScanFrame>& frames);

}  // namespace lumra
