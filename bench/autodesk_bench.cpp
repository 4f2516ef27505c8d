// lumra_autodesk_bench: decode throughput of our Autodesk cel/pic reader on a generated
// 4000 x 3000 picture, next to the memcpy floor of the same bitmap. No peer library reads the
// format (FreeImage and stb_image do not), so the floor is the only yardstick: the reader
// copies the file's rows into the bitmap and can at best match it.
//
//   lumra_autodesk_bench [--benchmark_filter=Autodesk] [Google Benchmark flags]
//   lumra_autodesk_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/autodesk.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageHeight = 3000;

// ---- Writing Autodesk files: a 32-byte header, 256 colours of 6-bit components, the rows ----

void AppendWord(std::vector<uint8_t>& file, int value) {
  file.push_back(static_cast<uint8_t>(value));
  file.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> EncodeAutodesk(const TBitmap& indexed) {
  std::vector<uint8_t> file;
  AppendWord(file, 0x9119);
  AppendWord(file, indexed.Width());
  AppendWord(file, indexed.Height());
  file.resize(32, 0);
  file[10] = 8;  // bits per pixel; byte 11, compression, stays 0
  const TPalette palette = EffectivePalette(indexed);
  for (size_t i = 0; i < 256; ++i) {
    const TPaletteEntry entry = i < palette.size() ? palette[i] : TPaletteEntry{};
    file.insert(file.end(), {static_cast<uint8_t>(entry.peRed >> 2), static_cast<uint8_t>(entry.peGreen >> 2),
                             static_cast<uint8_t>(entry.peBlue >> 2)});
  }
  for (int row = 0; row < indexed.Height(); ++row) {
    file.insert(file.end(), indexed.ScanLine(row), indexed.ScanLine(row) + indexed.Width());
  }
  return file;
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

// The Targa benchmark's synthetic photo with 256 colours: 4000 pixels wide (rows of whole
// 32-bit words, as in the bitmap) and 3999 wide (every bitmap row padded).
std::vector<TBenchImage> MakeAutodeskImages() {
  std::vector<TBenchImage> images;
  for (const int width : {4000, 3999}) {
    TTempFolder folder;
    TBitmap indexed;
    for (const auto& image : WriteTargaImages(folder.Path(), width, kImageHeight)) {
      if (image.Name != "24bit_raw") continue;
      TTargaGraphic targa;
      targa.LoadFromFile(image.Path);
      indexed.Assign(targa);
    }
    indexed.SetPixelFormat(pf8bit);
    images.push_back({"8bit_" + std::to_string(width) + "x" + std::to_string(kImageHeight), EncodeAutodesk(indexed),
                      BitmapBytes(indexed), ""});
  }
  return images;
}

// ---- Benchmarks ----

// The generated file must decode to the picture it was made from, or the timing means nothing.
bool DecodesAsEncoded(const TBenchImage& image) {
  TMemoryStream stream(image.Bytes);
  TAutodeskGraphic graphic;
  graphic.LoadFromStream(stream);
  const size_t pixelStart = 32 + 768;
  const auto width = static_cast<size_t>(graphic.Width());
  for (int row = 0; row < graphic.Height(); ++row) {
    if (std::memcmp(graphic.ScanLine(row), image.Bytes.data() + pixelStart + row * width, width) != 0) return false;
  }
  return true;
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  for (const auto& image : images) {
    std::fprintf(stderr, "%-16s %s\n", image.Name.c_str(),
                 DecodesAsEncoded(image) ? "decodes to the rows written" : "DECODES TO OTHER ROWS");
  }
  RegisterReaderBenches<TAutodeskGraphic>({"Autodesk", "lumra", "lumra_from_file"}, images);
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgramWithFiles(argc, argv, ".cel", MakeAutodeskImages, RegisterAll);
}
