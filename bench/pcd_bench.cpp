// lumra_pcd_bench: decode throughput of our Photo-CD reader next to FreeImage's (the peer
// library that reads Photo-CD; stb_image does not) and the memcpy floor, all in the same run.
// A pack's Base image is always 768 x 512, so that is the size measured: the synthetic photo
// of the other benchmarks painted at that size and stored as an image pack, once as stored
// and once with a quarter turn recorded.
//
//   lumra_pcd_bench [--benchmark_filter=Pcd] [Google Benchmark flags]
//   lumra_pcd_bench --write-images DIR   writes the generated packs into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the pack into.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "imaging/readers/pcd.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr size_t kSector = 2048;

struct TPcdImage {
  std::string Name;
  std::vector<uint8_t> Bytes;
  size_t BitmapBytes = 0;  // size of the bitmap our reader decodes it into
};

// ---- Writing image packs: three header sectors, the Base image at sector 96 ----

uint8_t ClampToByte(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Luma and the two chroma differences with the weights and offsets the reader undoes; each
// chroma sample is the mean of a 2 x 2 block.
std::vector<uint8_t> EncodeBase(const TBitmap& photo) {
  constexpr double kRed = 0.2125, kGreen = 0.7154, kBlue = 0.0721;
  const auto luma = [&](int x, int y) {
    const uint8_t* bgr = photo.ScanLine(y) + 3 * x;
    return kRed * bgr[2] + kGreen * bgr[1] + kBlue * bgr[0];
  };
  std::vector<uint8_t> base;
  for (int y = 0; y < kBaseHeight; y += 2) {
    for (int row = y; row < y + 2; ++row) {
      for (int x = 0; x < kBaseWidth; ++x) base.push_back(ClampToByte(luma(x, row)));
    }
    std::vector<uint8_t> chroma1, chroma2;
    for (int x = 0; x < kBaseWidth; x += 2) {
      double blueDifference = 0, redDifference = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* bgr = photo.ScanLine(y + dy) + 3 * (x + dx);
          blueDifference += bgr[0] - luma(x + dx, y + dy);
          redDifference += bgr[2] - luma(x + dx, y + dy);
        }
      }
      chroma1.push_back(ClampToByte(156 + blueDifference / 4 / (2 - 2 * kBlue)));
      chroma2.push_back(ClampToByte(137 + redDifference / 4 / (2 - 2 * kRed)));
    }
    base.insert(base.end(), chroma1.begin(), chroma1.end());
    base.insert(base.end(), chroma2.begin(), chroma2.end());
  }
  return base;
}

std::vector<uint8_t> ImagePack(const std::vector<uint8_t>& base, uint8_t rotation) {
  constexpr size_t kBaseStart = 96 * kSector;
  std::vector<uint8_t> file(kBaseStart + base.size(), 0);
  std::memcpy(file.data() + 2048, "PCD_IPI", 7);
  file[3586] = rotation;
  std::copy(base.begin(), base.end(), file.begin() + kBaseStart);
  return file;
}

std::vector<TPcdImage> MakePcdImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kBaseWidth, kBaseHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  const std::vector<uint8_t> base = EncodeBase(photo);
  const size_t bitmapBytes = TBitmap::BytesPerRow(kBaseWidth, pf24bit) * kBaseHeight;
  return {{"base_as_stored", ImagePack(base, 0), bitmapBytes}, {"base_quarter_turn", ImagePack(base, 1), bitmapBytes}};
}

// ---- Decoders ----

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TPcdImage& image, int& width, int& height) {
  TMemoryStream stream(image.Bytes);
  TPCDGraphic pcd;
  pcd.LoadFromStream(stream);
  width = pcd.Width();
  height = pcd.Height();
  std::vector<uint8_t> pixels;
  for (int row = 0; row < height; ++row) pixels.insert(pixels.end(), pcd.ScanLine(row), pcd.ScanLine(row) + 3 * width);
  return pixels;
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
// Decodes the Base image with FreeImage; when bgr is given it receives rows of blue, green,
// red, top row first, and width and height the size.
bool DecodeWithFreeImage(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr, int* width = nullptr,
                         int* height = nullptr) {
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_PCD, memory, PCD_BASE);
  FreeImage_CloseMemory(memory);
  if (dib == nullptr) return false;
  if (bgr != nullptr) {
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
    const unsigned w = FreeImage_GetWidth(rgb);
    const unsigned h = FreeImage_GetHeight(rgb);
    bgr->resize(size_t{w} * h * 3);
    for (unsigned row = 0; row < h; ++row) {
      // FreeImage keeps the bottom row first.
      std::memcpy(bgr->data() + size_t{row} * w * 3, FreeImage_GetScanLine(rgb, static_cast<int>(h - 1 - row)),
                  size_t{w} * 3);
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    FreeImage_Unload(rgb);
  }
  FreeImage_Unload(dib);
  return true;
}
#endif

// ---- Benchmarks ----

void SetRate(benchmark::State& state, const TPcdImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void Ours(benchmark::State& state, const TPcdImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TPCDGraphic pcd;
    pcd.LoadFromStream(stream);
    benchmark::DoNotOptimize(pcd.ScanLine(0));
  }
  SetRate(state, image);
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
void PeerFreeImage(benchmark::State& state, const TPcdImage& image) {
  for (auto _ : state) {
    if (!DecodeWithFreeImage(image.Bytes, nullptr)) {
      state.SkipWithError("FreeImage refused the file");
      break;
    }
  }
  SetRate(state, image);
}
#endif

// The least any decoder does: fill fresh memory of the bitmap's size (first touch included).
void MemcpyFloor(benchmark::State& state, const TPcdImage& image) {
  const std::vector<uint8_t> pixels(image.BitmapBytes, 0x5A);
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

// Mean absolute difference of two pictures of the same size, with `theirs` read upside down
// when `flipped` is set.
double MeanDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int width, int height,
                      bool flipped) {
  const size_t rowBytes = size_t(width) * 3;
  double sum = 0;
  for (int row = 0; row < height; ++row) {
    const uint8_t* a = ours.data() + size_t(row) * rowBytes;
    const uint8_t* b = theirs.data() + size_t(flipped ? height - 1 - row : row) * rowBytes;
    for (size_t i = 0; i < rowBytes; ++i) sum += std::abs(int{a[i]} - int{b[i]});
  }
  return sum / static_cast<double>(ours.size());
}

// FreeImage reads the same planes but converts Photo YCC its own way and, for these packs,
// puts the picture upside down, so its pixels differ from ours; the figures show how much
// (see docs/performance.md). It reads the whole Base image and does the same kind of work.
void ComparePeer([[maybe_unused]] const std::vector<TPcdImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    int theirWidth = 0, theirHeight = 0, ourWidth = 0, ourHeight = 0;
    if (!DecodeWithFreeImage(image.Bytes, &theirs, &theirWidth, &theirHeight)) {
      std::fprintf(stderr, "%-18s FreeImage  REFUSED the file\n", image.Name.c_str());
      continue;
    }
    const std::vector<uint8_t> ours = OurPixels(image, ourWidth, ourHeight);
    if (theirWidth != ourWidth || theirHeight != ourHeight) {
      std::fprintf(stderr, "%-18s FreeImage  %d x %d, ours %d x %d (FreeImage does not turn the picture)\n",
                   image.Name.c_str(), theirWidth, theirHeight, ourWidth, ourHeight);
      continue;
    }
    std::fprintf(stderr, "%-18s FreeImage  samples differ from ours by %.1f on average, by %.1f turned over\n",
                 image.Name.c_str(), MeanDifference(ours, theirs, ourWidth, ourHeight, false),
                 MeanDifference(ours, theirs, ourWidth, ourHeight, true));
  }
#else
  std::fprintf(stderr, "FreeImage was not found at build time; measuring ours alone\n");
#endif
}

void RegisterAll(const std::vector<TPcdImage>& images) {
  for (const auto& image : images) {
    const std::string prefix = "Pcd/" + image.Name + "/";
    const TPcdImage* file = &image;
    benchmark::RegisterBenchmark((prefix + "lumra").c_str(), [file](auto& state) { Ours(state, *file); });
#if LUMRA_BENCH_HAVE_FREEIMAGE
    benchmark::RegisterBenchmark((prefix + "FreeImage").c_str(), [file](auto& state) { PeerFreeImage(state, *file); });
#endif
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
    for (const auto& image : MakePcdImages()) {
      const auto path = std::filesystem::path(imageFolder) / (image.Name + ".pcd");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
      std::printf("%s\t%zu bytes\tbitmap %zu bytes\n", path.c_str(), image.Bytes.size(), image.BitmapBytes);
    }
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As in the Targa benchmark: image-sized buffers always come fresh from the system, so every
  // decoder (and the floor) pays the first touch of its pixels alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_Initialise(FALSE);
#endif
  {
    const auto images = MakePcdImages();
    ComparePeer(images);
    RegisterAll(images);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_DeInitialise();
#endif
  return 0;
}
