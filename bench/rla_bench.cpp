// lumra_rla_bench: decode throughput of our RLA reader on generated 4000 x 3000 pictures, next
// to the memcpy floor of the same bitmap. No peer library reads RLA (FreeImage and stb_image do
// not), so the floor is the only yardstick.
//
//   lumra_rla_bench [--benchmark_filter=RLA] [Google Benchmark flags]
//   lumra_rla_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/rla.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct TRlaImage : TBenchImage {
  std::vector<uint8_t> Pixels;  // the rows written, top row first, blue, green, red (, alpha)
};
// ---- Writing RLA files: a 740-byte header, the line offsets, packed channels per line ----

void PutWord(std::vector<uint8_t>& file, size_t at, int value) {
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
}

void PutLong(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  PutWord(file, at, static_cast<int>(value >> 16));
  PutWord(file, at + 2, static_cast<int>(value & 0xFFFF));
}

// Runs of three or more become repeat packets, the rest literal packets of up to 128 bytes.
void PackChannel(const uint8_t* raw, size_t count, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && raw[i + run] == raw[i]) ++run;
    if (run >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(run - 1), raw[i]});
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < count && literal < 128 &&
           !(i + literal + 2 < count && raw[i + literal] == raw[i + literal + 1] && raw[i + literal] == raw[i + literal + 2]))
      ++literal;
    out.push_back(static_cast<uint8_t>(-static_cast<int>(literal)));
    out.insert(out.end(), raw + i, raw + i + literal);
    i += literal;
  }
}

// pixels: top row first, `channels` bytes per pixel in blue, green, red (, alpha) order.
std::vector<uint8_t> EncodeRla(const std::vector<uint8_t>& pixels, int width, int height, int channels) {
  std::vector<uint8_t> file(740, 0);
  PutWord(file, 10, width - 1);  // active window: left 0, right, bottom 0, top
  PutWord(file, 14, height - 1);
  PutWord(file, 20, 3);
  PutWord(file, 22, channels - 3);
  PutWord(file, 26, 0xFFFE);
  std::memcpy(file.data() + 580, "rgb", 3);
  PutWord(file, 658, 8);
  const size_t table = file.size();
  file.resize(table + 4 * static_cast<size_t>(height));
  const int fileOrder[4] = {2, 1, 0, 3};  // red, green, blue, matte
  std::vector<uint8_t> plane(static_cast<size_t>(width)), packed;
  for (int line = 0; line < height; ++line) {  // bottom line first
    PutLong(file, table + 4 * static_cast<size_t>(line), static_cast<uint32_t>(file.size()));
    const uint8_t* row = pixels.data() + static_cast<size_t>(height - 1 - line) * width * channels;
    for (int c = 0; c < channels; ++c) {
      for (int x = 0; x < width; ++x) plane[x] = row[x * channels + fileOrder[c]];
      packed.clear();
      PackChannel(plane.data(), plane.size(), packed);
      file.insert(file.end(), {static_cast<uint8_t>(packed.size() >> 8), static_cast<uint8_t>(packed.size())});
      file.insert(file.end(), packed.begin(), packed.end());
    }
  }
  return file;
}

// The Targa benchmark's synthetic photo (rows of blue, green, red), top row first.
std::vector<uint8_t> PhotoPixels() {
  TTempFolder folder;
  for (const auto& image : WriteTargaImages(folder.Path(), kWidth, kHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    std::vector<uint8_t> pixels;
    for (int row = 0; row < kHeight; ++row) pixels.insert(pixels.end(), targa.ScanLine(row), targa.ScanLine(row) + 3 * kWidth);
    return pixels;
  }
  return {};
}

std::vector<TRlaImage> MakeRlaImages() {
  std::vector<uint8_t> photo = PhotoPixels();
  std::vector<uint8_t> photoAlpha;
  for (size_t i = 0; i < photo.size(); i += 3) photoAlpha.insert(photoAlpha.end(), {photo[i], photo[i + 1], photo[i + 2], 255});
  std::vector<uint8_t> noise(photo.size());
  std::mt19937 random(7);
  for (auto& byte : noise) byte = static_cast<uint8_t>(random());
  std::vector<TRlaImage> images;
  const auto add = [&](const std::string& name, std::vector<uint8_t> pixels, int channels) {
    const size_t bitmapBytes = static_cast<size_t>(kWidth) * kHeight * channels;
    images.push_back({{name, EncodeRla(pixels, kWidth, kHeight, channels), bitmapBytes}, std::move(pixels)});
  };
  add("24bit_photo", photo, 3);
  add("32bit_photo_matte", photoAlpha, 4);
  add("24bit_noise", noise, 3);
  return images;
}

// ---- Benchmarks ----

// The generated file must decode to the picture it was made from, or the timing means nothing.
bool DecodesAsEncoded(const TRlaImage& image) {
  TMemoryStream stream(image.Bytes);
  TRLAGraphic graphic;
  graphic.LoadFromStream(stream);
  const size_t rowBytes = image.Pixels.size() / kHeight;
  for (int row = 0; row < graphic.Height(); ++row) {
    if (std::memcmp(graphic.ScanLine(row), image.Pixels.data() + row * rowBytes, rowBytes) != 0) return false;
  }
  return true;
}

void RegisterAll(const std::vector<TRlaImage>& images) {
  for (const auto& image : images) {
    std::fprintf(stderr, "%-18s %.1f MB  %s\n", image.Name.c_str(), image.Bytes.size() / 1e6,
                 DecodesAsEncoded(image) ? "decodes to the rows written" : "DECODES TO OTHER ROWS");
  }
  RegisterReaderBenches<TRLAGraphic>({"RLA", "lumra", "lumra_from_file"}, images);
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgramWithFiles(argc, argv, ".rla", MakeRlaImages, RegisterAll);
}
