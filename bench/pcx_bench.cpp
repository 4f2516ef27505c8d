// lumra_pcx_bench: decode throughput of our PCX reader next to FreeImage's (the peer library
// that reads PCX; stb_image does not) and the memcpy floor, on generated 4000 x 3000 images,
// all in the same run.
//
//   lumra_pcx_bench [--benchmark_filter=Pcx] [Google Benchmark flags]
//   lumra_pcx_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/pcx.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

// ---- Writing PCX files: run-length packets per plane line, as ZSoft's own writers do ----

void PackLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

void PutWord(std::vector<uint8_t>& file, size_t at, int value) {
  file[at] = static_cast<uint8_t>(value);
  file[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> HeaderFor(const TBitmap& bitmap, int bits, int planes, size_t lineBytes) {
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = static_cast<uint8_t>(bits);
  PutWord(file, 8, bitmap.Width() - 1);
  PutWord(file, 10, bitmap.Height() - 1);
  file[65] = static_cast<uint8_t>(planes);
  PutWord(file, 66, static_cast<int>(lineBytes));
  PutWord(file, 68, 1);
  const TPalette palette = EffectivePalette(bitmap);
  for (size_t i = 0; i < 16 && i < palette.size() && bits * planes <= 4; ++i) {
    file[16 + 3 * i] = palette[i].peRed;
    file[17 + 3 * i] = palette[i].peGreen;
    file[18 + 3 * i] = palette[i].peBlue;
  }
  return file;
}

// Lines of a plane are padded to an even length, as the format asks.
size_t EvenLength(size_t bytes) { return (bytes + 1) & ~size_t{1}; }

// 3 planes of 8 bits.
std::vector<uint8_t> EncodeTrueColor(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength(static_cast<size_t>(bitmap.Width()));
  std::vector<uint8_t> file = HeaderFor(bitmap, 8, 3, lineBytes);
  std::vector<uint8_t> plane(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* bgr = bitmap.ScanLine(y);
    for (int channel = 2; channel >= 0; --channel) {
      for (int x = 0; x < bitmap.Width(); ++x) plane[static_cast<size_t>(x)] = bgr[3 * x + channel];
      PackLine(plane.data(), lineBytes, file);
    }
  }
  return file;
}

// 1 plane of 8 bits and the 256-colour table at the end.
std::vector<uint8_t> EncodeIndexed8(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength(static_cast<size_t>(bitmap.Width()));
  std::vector<uint8_t> file = HeaderFor(bitmap, 8, 1, lineBytes);
  std::vector<uint8_t> line(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(line.data(), bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()));
    PackLine(line.data(), lineBytes, file);
  }
  file.push_back(12);
  const TPalette palette = EffectivePalette(bitmap);
  for (size_t i = 0; i < 256; ++i) {
    const TPaletteEntry entry = i < palette.size() ? palette[i] : TPaletteEntry{};
    file.insert(file.end(), {entry.peRed, entry.peGreen, entry.peBlue});
  }
  return file;
}

// 4 planes of 1 bit from a 4-bit bitmap.
std::vector<uint8_t> EncodePlanar16(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength((static_cast<size_t>(bitmap.Width()) + 7) / 8);
  std::vector<uint8_t> file = HeaderFor(bitmap, 1, 4, lineBytes);
  std::vector<uint8_t> plane(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* nibbles = bitmap.ScanLine(y);
    for (int k = 0; k < 4; ++k) {
      std::fill(plane.begin(), plane.end(), 0);
      for (int x = 0; x < bitmap.Width(); ++x) {
        const int index = (x % 2 == 0) ? nibbles[x / 2] >> 4 : nibbles[x / 2] & 15;
        if (index & (1 << k)) plane[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      PackLine(plane.data(), lineBytes, file);
    }
  }
  return file;
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

// The Targa benchmark's synthetic photo, re-encoded as PCX files.
std::vector<TBenchImage> MakePcxImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  TBitmap indexed8, indexed4;
  indexed8.Assign(photo);
  indexed8.SetPixelFormat(pf8bit);
  indexed4.Assign(photo);
  indexed4.SetPixelFormat(pf4bit);
  return {{"24bit_rle", EncodeTrueColor(photo), BitmapBytes(photo)},
          {"8bit_palette_rle", EncodeIndexed8(indexed8), BitmapBytes(indexed8)},
          {"4bit_planes_rle", EncodePlanar16(indexed4), BitmapBytes(indexed4)}};
}

// ---- Benchmarks ----

// Checks the peer first: one that decoded something else would not be doing the same work.
void RegisterAll(const std::vector<TBenchImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  CheckFreeImageAgrees<TPCXGraphic>(images, FIF_PCX, 18);
#else
  ReportFreeImageMissing();
#endif
  RegisterReaderBenches<TPCXGraphic>({"Pcx"}, images,
                                     []([[maybe_unused]] const std::string& prefix,
                                        [[maybe_unused]] const TBenchImage& image) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
                                       RegisterPeer(prefix, "FreeImage", FreeImageDecoder(FIF_PCX), image);
#endif
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".pcx", MakePcxImages, RegisterAll);
}
