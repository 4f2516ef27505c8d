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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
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

std::vector<TBenchImage> MakePcdImages() {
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
std::vector<uint8_t> OurPixels(const TBenchImage& image, int& width, int& height) {
  TMemoryStream stream(image.Bytes);
  TPCDGraphic pcd;
  pcd.LoadFromStream(stream);
  width = pcd.Width();
  height = pcd.Height();
  std::vector<uint8_t> pixels;
  for (int row = 0; row < height; ++row) pixels.insert(pixels.end(), pcd.ScanLine(row), pcd.ScanLine(row) + 3 * width);
  return pixels;
}

// ---- Benchmarks ----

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
void ComparePeer([[maybe_unused]] const std::vector<TBenchImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    int theirWidth = 0, theirHeight = 0, ourWidth = 0, ourHeight = 0;
    if (!DecodeWithFreeImage(FIF_PCD, PCD_BASE, image.Bytes, &theirs, &theirWidth, &theirHeight)) {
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

void RegisterAll(const std::vector<TBenchImage>& images) {
  RegisterReaderBenches<TPCDGraphic>({"Pcd"}, images,
                                     []([[maybe_unused]] const std::string& prefix,
                                        [[maybe_unused]] const TBenchImage& image) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
                                       // FreeImage reads the Base image, as ours does.
                                       RegisterPeer(prefix, "FreeImage", FreeImageDecoder(FIF_PCD, PCD_BASE), image);
#endif
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".pcd", MakePcdImages, [](const auto& images) {
    ComparePeer(images);
    RegisterAll(images);
  });
}
