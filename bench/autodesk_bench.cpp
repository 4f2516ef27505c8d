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
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "imaging/readers/autodesk.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageHeight = 3000;

struct TAutodeskImage {
  std::string Name;
  std::vector<uint8_t> Bytes;
  size_t BitmapBytes = 0;  // size of the bitmap our reader decodes it into
  std::string Path;        // the same bytes in a file, once WriteFiles has run
};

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
std::vector<TAutodeskImage> MakeAutodeskImages() {
  std::vector<TAutodeskImage> images;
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

void WriteFiles(std::vector<TAutodeskImage>& images, const std::filesystem::path& folder) {
  for (auto& image : images) {
    image.Path = (folder / (image.Name + ".cel")).string();
    std::ofstream(image.Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
  }
}

// ---- Benchmarks ----

void SetRate(benchmark::State& state, const TAutodeskImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void Ours(benchmark::State& state, const TAutodeskImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TAutodeskGraphic graphic;
    graphic.LoadFromStream(stream);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

// The viewer's way: one read per row from the file (in the page cache after the first round).
void OursFromFile(benchmark::State& state, const TAutodeskImage& image) {
  for (auto _ : state) {
    TAutodeskGraphic graphic;
    graphic.LoadFromFile(image.Path);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

// The least any decoder does: fill fresh memory of the bitmap's size (first touch included).
void MemcpyFloor(benchmark::State& state, const TAutodeskImage& image) {
  const std::vector<uint8_t> pixels(image.BitmapBytes, 0x5A);
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

// The generated file must decode to the picture it was made from, or the timing means nothing.
bool DecodesAsEncoded(const TAutodeskImage& image) {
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

void RegisterAll(const std::vector<TAutodeskImage>& images) {
  for (const auto& image : images) {
    std::fprintf(stderr, "%-16s %s\n", image.Name.c_str(),
                 DecodesAsEncoded(image) ? "decodes to the rows written" : "DECODES TO OTHER ROWS");
    const std::string prefix = "Autodesk/" + image.Name + "/";
    const TAutodeskImage* file = &image;
    benchmark::RegisterBenchmark((prefix + "lumra").c_str(), [file](auto& state) { Ours(state, *file); });
    benchmark::RegisterBenchmark((prefix + "lumra_from_file").c_str(),
                                 [file](auto& state) { OursFromFile(state, *file); });
    benchmark::RegisterBenchmark((prefix + "memcpy_floor").c_str(), [file](auto& state) { MemcpyFloor(state, *file); });
  }
}

// "--write-images DIR" (or "--write-images=DIR"), removed from the arguments; empty when absent.
std::string TakeWriteImagesOption(int& argc, char** argv) {
  constexpr std::string_view kOption = "--write-images";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kOption)) continue;
    std::string folder;
    int used = 1;
    if (arg.size() > kOption.size() && arg[kOption.size()] == '=') {
      folder = arg.substr(kOption.size() + 1);
    } else if (arg.size() == kOption.size() && i + 1 < argc) {
      folder = argv[i + 1];
      used = 2;
    } else {
      continue;
    }
    for (int j = i; j + used < argc; ++j) argv[j] = argv[j + used];
    argc -= used;
    return folder;
  }
  return {};
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  const std::string imageFolder = TakeWriteImagesOption(argc, argv);
  if (!imageFolder.empty()) {
    std::filesystem::create_directories(imageFolder);
    auto images = MakeAutodeskImages();
    WriteFiles(images, imageFolder);
    for (const auto& image : images) {
      std::printf("%s\t%zu bytes\tbitmap %zu bytes\n", image.Path.c_str(), image.Bytes.size(), image.BitmapBytes);
    }
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As in the Targa benchmark: image-sized buffers always come fresh from the system, so the
  // reader and the floor pay the first touch of their pixels alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  auto images = MakeAutodeskImages();
  const TTempFolder folder;  // one per process: made after the images, whose making uses its own
  WriteFiles(images, folder.Path());
  RegisterAll(images);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
