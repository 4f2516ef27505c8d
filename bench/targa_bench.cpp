// lumra_bench: decode throughput of our Targa reader next to the peer libraries and the
// memcpy floor, on generated photo-like images of 4000 x 3000, all in the same run.
//
//   lumra_bench [--benchmark_filter=Targa] [Google Benchmark flags]
//   lumra_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "bench/peers.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TBenchImage& image) {
  TTargaGraphic graphic;
  graphic.LoadFromFile(image.Path);
  return BgrRows(graphic);
}

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  for (const auto& image : images) {
    const auto ours = OurPixels(image);
    for (const auto& peer : peers) {
      std::vector<uint8_t> theirs;
      const bool decoded = peer.Decode(image.Bytes, &theirs);
      std::fprintf(stderr, "%-18s %-10s %s\n", image.Name.c_str(), peer.Name.c_str(),
                   PeerVerdict(decoded, theirs == ours));
    }
  }
}

void RegisterAll(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  const auto registerPeers = [&peers](const std::string& prefix, const TBenchImage& image) {
    for (const auto& peer : peers) RegisterPeer(prefix, peer.Name, peer.Decode, image);
  };
  RegisterReaderBenches<TTargaGraphic>({"Targa", "lumra_memory", "lumra_file"}, images, registerPeers);
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(
      argc, argv,
      [](const std::filesystem::path& folder) {
        for (const auto& image : WriteTargaImages(folder, kImageWidth, kImageHeight)) {
          PrintWrittenImage(image.Path, image.Bytes.size(), image.BitmapBytes);
        }
      },
      [](const auto& runBenchmarks) {
        TTempFolder folder;
        const auto images = WriteTargaImages(folder.Path(), kImageWidth, kImageHeight);
        const auto peers = TargaPeers();
        if (peers.empty()) std::fprintf(stderr, "no peer library was found at build time; measuring ours alone\n");
        CheckPeersAgree(images, peers);
        RegisterAll(images, peers);
        runBenchmarks();
      });
}
