// lumra_bench: decode throughput of our Targa reader next to the peer libraries and the
// memcpy floor, on generated photo-like images of 4000 x 3000, all in the same run.
//
//   lumra_bench [--benchmark_filter=Targa] [Google Benchmark flags]
//   lumra_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "bench/peers.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

void SetRate(benchmark::State& state, const TBenchImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void OursFromMemory(benchmark::State& state, const TBenchImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TTargaGraphic graphic;
    graphic.LoadFromStream(stream);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

void OursFromFile(benchmark::State& state, const TBenchImage& image) {
  for (auto _ : state) {
    TTargaGraphic graphic;
    graphic.LoadFromFile(image.Path);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

void Peer(benchmark::State& state, const TPeer& peer, const TBenchImage& image) {
  for (auto _ : state) {
    if (!peer.Decode(image.Bytes, nullptr)) {
      state.SkipWithError((peer.Name + " refused the file").c_str());
      break;
    }
  }
  SetRate(state, image);
}

// The least any decoder does: fill fresh memory of the bitmap's size (first touch included).
void MemcpyFloor(benchmark::State& state, const TBenchImage& image) {
  const std::vector<uint8_t> pixels(image.BitmapBytes, 0x5A);
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TBenchImage& image) {
  TTargaGraphic graphic;
  graphic.LoadFromFile(image.Path);
  TBitmap bgr;
  bgr.Assign(graphic);
  bgr.SetPixelFormat(pf24bit);
  std::vector<uint8_t> pixels;
  const size_t rowBytes = static_cast<size_t>(bgr.Width()) * 3;
  for (int row = 0; row < bgr.Height(); ++row) pixels.insert(pixels.end(), bgr.ScanLine(row), bgr.ScanLine(row) + rowBytes);
  return pixels;
}

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  for (const auto& image : images) {
    const auto ours = OurPixels(image);
    for (const auto& peer : peers) {
      std::vector<uint8_t> theirs;
      const bool decoded = peer.Decode(image.Bytes, &theirs);
      std::fprintf(stderr, "%-18s %-10s %s\n", image.Name.c_str(), peer.Name.c_str(),
                   !decoded ? "REFUSED the file" : theirs == ours ? "same pixels as ours" : "DIFFERENT pixels from ours");
    }
  }
}

void RegisterAll(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  for (const auto& image : images) {
    const std::string prefix = "Targa/" + image.Name + "/";
    const TBenchImage* file = &image;
    benchmark::RegisterBenchmark((prefix + "lumra_memory").c_str(), [file](auto& state) { OursFromMemory(state, *file); });
    benchmark::RegisterBenchmark((prefix + "lumra_file").c_str(), [file](auto& state) { OursFromFile(state, *file); });
    for (const auto& peer : peers) {
      const TPeer* decoder = &peer;
      benchmark::RegisterBenchmark((prefix + peer.Name).c_str(), [decoder, file](auto& state) { Peer(state, *decoder, *file); });
    }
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
    for (const auto& image : WriteTargaImages(imageFolder, kImageWidth, kImageHeight)) {
      std::printf("%s\t%zu bytes\tbitmap %zu bytes\n", image.Path.c_str(), image.Bytes.size(), image.BitmapBytes);
    }
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A fixed threshold keeps every image-sized buffer fresh memory from the system, so each
  // decoder (and the floor) pays the first touch of its pixels on every iteration alike;
  // glibc's sliding threshold would otherwise recycle some sizes and not others.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  InitialisePeers();
  {
    TTempFolder folder;
    const auto images = WriteTargaImages(folder.Path(), kImageWidth, kImageHeight);
    const auto peers = TargaPeers();
    if (peers.empty()) std::fprintf(stderr, "no peer library was found at build time; measuring ours alone\n");
    CheckPeersAgree(images, peers);
    RegisterAll(images, peers);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  ShutDownPeers();
  return 0;
}
