// lumra_psp_bench: decode throughput of our Paint Shop Pro reader on generated 4000 x 3000
// pictures. No peer library reads the format (FreeImage and stb_image do not), so the floors
// are the yardsticks: the memcpy of the bitmap for stored channels, and bare zlib inflating
// the same channels into one buffer of the bitmap's size for deflated ones.
//
//   lumra_psp_bench [--benchmark_filter=Psp] [Google Benchmark flags]
//   lumra_psp_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/psp.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

enum PspCompression : uint16_t { kStored = 0, kRunLength = 1, kDeflate = 2 };

struct TPspImage : TBenchImage {
  std::vector<std::vector<uint8_t>> PackedPlanes;  // each channel's stored bytes, for the floors
  size_t PlaneBytes = 0;                          // each channel's size once unpacked
};
// ---- Writing Paint Shop Pro files (version 5: blocks with chunk lengths) ----

void AppendWord(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLong(std::vector<uint8_t>& out, uint32_t value) {
  AppendWord(out, value & 0xFFFF);
  AppendWord(out, value >> 16);
}

void AppendBlock(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), {'~', 'B', 'K', 0});
  AppendWord(out, id);
  AppendLong(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// Runs of 3 to 127 bytes as 128 + n and the byte; everything else as literals of up to 127.
std::vector<uint8_t> RunLengthPack(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 127 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(128 + run), data[i]});
      i += run;
      continue;
    }
    size_t end = i;
    while (end < data.size() && end - i < 127 &&
           !(end + 2 < data.size() && data[end] == data[end + 1] && data[end] == data[end + 2])) {
      ++end;
    }
    out.push_back(static_cast<uint8_t>(end - i));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(data.size());
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), data.size(), 6);
  out.resize(size);
  return out;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& plane, uint16_t compression) {
  return compression == kRunLength ? RunLengthPack(plane) : compression == kDeflate ? Deflate(plane) : plane;
}

// The planes of a 24-bit bitmap (red, green, blue) or of an 8-bit one (the indices).
std::vector<std::vector<uint8_t>> PlanesOf(const TBitmap& bitmap) {
  const bool color = bitmap.PixelFormat() == pf24bit;
  const auto width = static_cast<size_t>(bitmap.Width());
  std::vector<std::vector<uint8_t>> planes(color ? 3 : 1, std::vector<uint8_t>(width * bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* line = bitmap.ScanLine(y);
    for (size_t x = 0; x < width; ++x) {
      if (!color) {
        planes[0][y * width + x] = line[x];
        continue;
      }
      for (size_t c = 0; c < 3; ++c) planes[c][y * width + x] = line[3 * x + 2 - c];
    }
  }
  return planes;
}

TPspImage EncodePsp(const std::string& name, const TBitmap& bitmap, uint16_t compression) {
  TPspImage image{{name, {}, bitmap.RowStride() * static_cast<size_t>(bitmap.Height())}, {}, 0};
  const bool color = bitmap.PixelFormat() == pf24bit;
  const auto planes = PlanesOf(bitmap);
  image.PlaneBytes = planes[0].size();

  std::vector<uint8_t>& file = image.Bytes;
  const char signature[] = "Paint Shop Pro Image File\n\x1a";
  file.assign(signature, signature + sizeof signature - 1);
  file.resize(32, 0);
  AppendWord(file, 5);
  AppendWord(file, 0);

  std::vector<uint8_t> attributes;
  AppendLong(attributes, 46);
  AppendLong(attributes, static_cast<uint32_t>(bitmap.Width()));
  AppendLong(attributes, static_cast<uint32_t>(bitmap.Height()));
  attributes.resize(attributes.size() + 8, 0);  // resolution
  attributes.push_back(1);
  AppendWord(attributes, compression);
  AppendWord(attributes, color ? 24 : 8);
  attributes.resize(4 + 42, 0);
  AppendBlock(file, 0, attributes);

  if (!color) {
    const TPalette palette = EffectivePalette(bitmap);
    std::vector<uint8_t> entries;
    AppendLong(entries, 8);
    AppendLong(entries, static_cast<uint32_t>(palette.size()));
    for (const TPaletteEntry& entry : palette) entries.insert(entries.end(), {entry.peBlue, entry.peGreen, entry.peRed, 0});
    AppendBlock(file, 2, entries);
  }

  std::vector<uint8_t> layer;
  const std::string layerName = "Background";
  AppendLong(layer, static_cast<uint32_t>(4 + 2 + layerName.size() + 115));
  AppendWord(layer, static_cast<uint32_t>(layerName.size()));
  layer.insert(layer.end(), layerName.begin(), layerName.end());
  layer.push_back(1);  // a raster layer
  layer.resize(layer.size() + 114, 0);
  AppendLong(layer, 8);
  AppendWord(layer, 1);
  AppendWord(layer, static_cast<uint32_t>(planes.size()));
  for (size_t c = 0; c < planes.size(); ++c) {
    image.PackedPlanes.push_back(Pack(planes[c], compression));
    const std::vector<uint8_t>& packed = image.PackedPlanes.back();
    std::vector<uint8_t> channel;
    AppendLong(channel, 16);
    AppendLong(channel, static_cast<uint32_t>(packed.size()));
    AppendLong(channel, static_cast<uint32_t>(planes[c].size()));
    AppendWord(channel, 0);
    AppendWord(channel, color ? static_cast<uint32_t>(c + 1) : 0);
    channel.insert(channel.end(), packed.begin(), packed.end());
    AppendBlock(layer, 5, channel);
  }
  std::vector<uint8_t> bank;
  AppendBlock(bank, 4, layer);
  AppendBlock(file, 3, bank);
  return image;
}

// The Targa benchmark's synthetic photo, as 24-bit and 8-bit Paint Shop Pro files.
std::vector<TPspImage> MakePspImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  TBitmap indexed;
  indexed.Assign(photo);
  indexed.SetPixelFormat(pf8bit);
  return {EncodePsp("24bit_raw", photo, kStored), EncodePsp("24bit_lz77", photo, kDeflate),
          EncodePsp("24bit_rle", photo, kRunLength), EncodePsp("8bit_lz77", indexed, kDeflate)};
}

// ---- Benchmarks ----

// Inflating the channels into fresh memory of the bitmap's size, nothing else.
void InflateFloor(benchmark::State& state, const TPspImage& image) {
  for (auto _ : state) {
    auto out = std::make_unique_for_overwrite<uint8_t[]>(image.PackedPlanes.size() * image.PlaneBytes);
    for (size_t c = 0; c < image.PackedPlanes.size(); ++c) {
      uLongf size = image.PlaneBytes;
      const auto& packed = image.PackedPlanes[c];
      if (uncompress(out.get() + c * image.PlaneBytes, &size, packed.data(), packed.size()) != Z_OK) {
        state.SkipWithError("zlib refused the data");
        return;
      }
    }
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

void RegisterAll(const std::vector<TPspImage>& images) {
  RegisterReaderBenches<TPSPGraphic>({"Psp", "lumra", "", false}, images,
                                     [](const std::string& prefix, const TPspImage& image) {
                                       RegisterMemcpyFloor(prefix, image);
                                       if (image.Name.ends_with("lz77")) {
                                         RegisterBench(prefix + "zlib_floor", image, InflateFloor);
                                       }
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".psp", MakePspImages, RegisterAll);
}
