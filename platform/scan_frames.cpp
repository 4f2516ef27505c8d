/*
 * Turns the frames a scanner sends into one bitmap after checking each frame's depth and line
 * size. A single grey frame becomes a 1-bit or 8-bit palette bitmap. A single interleaved RGB
 * frame becomes a 24-bit bitmap, and so do one red, one green and one blue frame in any order.
 * Sample8 reduces samples to 8 bits, and any inconsistency raises EInvalidGraphic.
 */
#include "platform/scan_frames.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/exceptions.h"

namespace lumra {

namespace {

int SamplesPerPixel(TScanFrameKind kind) { return kind == sfRGB ? 3 : 1; }

[[noreturn]] void RaiseBadFrames(const std::string& why) {
  throw EInvalidGraphic("The scanner sent an image that cannot be read: " + why);
}

void CheckFrame(const TScanFrame& frame) {
  if (frame.Depth != 1 && frame.Depth != 8 && frame.Depth != 16)
    RaiseBadFrames(std::to_string(frame.Depth) + " bits per sample");
  if (frame.Width <= 0 || frame.BytesPerLine <= 0) RaiseBadFrames("no pixels");
  const uint64_t bits = uint64_t{static_cast<unsigned>(frame.Width)} * SamplesPerPixel(frame.Kind) * frame.Depth;
  if (static_cast<uint64_t>(frame.BytesPerLine) < (bits + 7) / 8) RaiseBadFrames("lines shorter than their pixels");
  if (frame.Lines() == 0) RaiseBadFrames("no lines");
}

// One sample as 8 bits. A 1-bit colour sample is the channel full on or off (a grey one is
// ink, and goes over as it is: see GreyBitmap).
uint8_t Sample8(const uint8_t* line, size_t index, int depth) {
  switch (depth) {
    // Bits run from the most significant end: sample 9 is in byte 1 under mask 0x80 >> 1 = 0x40.
    case 1: return (line[index / 8] & (0x80u >> (index % 8))) != 0 ? 255 : 0;
    case 16: {
      uint16_t sample;
      std::memcpy(&sample, line + 2 * index, sizeof sample);  // host byte order
      // Keeps the high byte: 0x1234 becomes 0x12.
      return static_cast<uint8_t>(sample >> 8);
    }
    default: return line[index];
  }
}

TPalette GreyPalette(int entries) {
  TPalette palette(entries);
  for (int i = 0; i < entries; ++i) {
    // entries must be at least 2; with 256 entries each level equals its index.
    const auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
    palette[i] = {level, level, level, 0};
  }
  return palette;
}

std::unique_ptr<TBitmap> GreyBitmap(const TScanFrame& frame) {
  auto bitmap = std::make_unique<TBitmap>();
  const int lines = frame.Lines();
  if (frame.Depth == 1) {
    // The bits go over as they are: index 1 is black.
    bitmap->SetPixelFormat(pf1bit);
    bitmap->SetPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
    bitmap->SetSize(frame.Width, lines);
    const size_t bytes = (static_cast<size_t>(frame.Width) + 7) / 8;
    for (int y = 0; y < lines; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      std::memcpy(row, frame.Data.data() + static_cast<size_t>(y) * frame.BytesPerLine, bytes);
      // Clears the bits past the last pixel. Width 10 gives 2 bytes and mask 0xFF00 >> 2, which is
      // 0xC0 as 8 bits, keeping the two real pixels.
      if (frame.Width % 8 != 0) row[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (frame.Width % 8));
    }
    return bitmap;
  }
  // Both 8-bit and 16-bit grey become 8-bit indices into a linear grey palette.
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetPalette(GreyPalette(256));
  bitmap->SetSize(frame.Width, lines);
  for (int y = 0; y < lines; ++y) {
    const uint8_t* line = frame.Data.data() + static_cast<size_t>(y) * frame.BytesPerLine;
    uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < frame.Width; ++x) row[x] = Sample8(line, x, frame.Depth);
  }
  return bitmap;
}

// Red, green and blue of every pixel, from one interleaved frame or three planes.
struct TColourSource {
  std::array<const TScanFrame*, 3> Planes{};  // red, green, blue; all the same frame when interleaved
  bool Interleaved = false;
};

std::unique_ptr<TBitmap> ColourBitmap(const TColourSource& source) {
  const TScanFrame& first = *source.Planes[0];
  const int lines = first.Lines();
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(first.Width, lines);
  for (int y = 0; y < lines; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int channel = 0; channel < 3; ++channel) {
      const TScanFrame& plane = *source.Planes[channel];
      const uint8_t* line = plane.Data.data() + static_cast<size_t>(y) * plane.BytesPerLine;
      // Interleaved, sample x of channel c sits at index 3x + c; in a separate plane it sits at x.
      const size_t step = source.Interleaved ? 3 : 1;
      const size_t offset = source.Interleaved ? channel : 0;
      uint8_t* target = row + (2 - channel);  // the bitmap keeps blue, green, red
      // Each plane is read at its own depth, so the three colour frames may differ in depth.
      for (int x = 0; x < plane.Width; ++x) target[3 * x] = Sample8(line, x * step + offset, plane.Depth);
    }
  }
  return bitmap;
}

TColourSource ThreePass(const std::vector<TScanFrame>& frames) {
  TColourSource source;
  for (const TScanFrame& frame : frames) {
    // Frames may come in any order; each must be one of the three single colours.
    const int channel = frame.Kind == sfRed ? 0 : frame.Kind == sfGreen ? 1 : frame.Kind == sfBlue ? 2 : -1;
    if (channel < 0) RaiseBadFrames("a grey or RGB frame among single-colour frames");
    if (source.Planes[channel] != nullptr) RaiseBadFrames("a colour sent twice");
    source.Planes[channel] = &frame;
  }
  for (const TScanFrame* plane : source.Planes) {
    if (plane == nullptr) RaiseBadFrames("a colour missing");
    // Every plane must match the first frame's size, because ColourBitmap sizes the bitmap from
    // the red plane and reads every plane on every line.
    if (plane->Width != frames[0].Width || plane->Lines() != frames[0].Lines())
      RaiseBadFrames("colour frames of different sizes");
  }
  return source;
}

}  // namespace

std::unique_ptr<TBitmap> BitmapFromFrames(const std::vector<TScanFrame>& frames) {
  if (frames.empty()) RaiseBadFrames("no frames");
  // Every frame is checked before any is used, so a bad later frame fails before a bitmap is
  // built.
  for (const TScanFrame& frame : frames) CheckFrame(frame);
  const TScanFrame& first = frames.front();
  // The first frame's kind picks the path. A grey or RGB frame after a single-colour first one is
  // caught in ThreePass.
  if (first.Kind == sfGray || first.Kind == sfRGB) {
    if (frames.size() != 1) RaiseBadFrames("more frames than one grey or RGB frame");
    if (first.Kind == sfGray) return GreyBitmap(first);
    TColourSource source;
    source.Planes = {&first, &first, &first};
    source.Interleaved = true;
    return ColourBitmap(source);
  }
  // Three-pass colour needs exactly three frames; ThreePass then checks they are red, green and
  // blue once each.
  if (frames.size() != 3) RaiseBadFrames(std::to_string(frames.size()) + " single-colour frames");
  return ColourBitmap(ThreePass(frames));
}

}  // namespace lumra
