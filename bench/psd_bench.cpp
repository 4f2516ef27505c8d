// lumra_psd_bench: decode throughput of our Photoshop reader next to stb_image's and
// FreeImage's (the peer libraries that read PSD; stb_image reads RGB files only) and the
// memcpy floor, on generated 4000 x 3000 images, all in the same run.
//
//   lumra_psd_bench [--benchmark_filter=Psd] [Google Benchmark flags]
//   lumra_psd_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/psd.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_STB
#include <stb_image.h>
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

struct TPsdImage : TBenchImage {
  bool Rgb = true;  // stb_image reads RGB files only
};
// ---- Writing PSD files ----

using TPlane = std::vector<uint8_t>;

void AppendWord(std::vector<uint8_t>& out, uint16_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void AppendLong(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Header, empty colour mode data, resources and layers, then the compression word.
std::vector<uint8_t> Header(uint16_t channels, uint16_t mode, uint16_t compression) {
  std::vector<uint8_t> file = {'8', 'B', 'P', 'S'};
  AppendWord(file, 1);
  file.insert(file.end(), 6, 0);
  AppendWord(file, channels);
  AppendLong(file, kImageHeight);
  AppendLong(file, kImageWidth);
  AppendWord(file, 8);
  AppendWord(file, mode);
  for (int section = 0; section < 3; ++section) AppendLong(file, 0);
  AppendWord(file, compression);
  return file;
}

// PackBits: runs of three or more equal bytes become run packets, the rest literal packets.
void PackRow(const uint8_t* row, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(257 - run), row[i]});
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < count && literal < 128 &&
           !(i + literal + 2 < count && row[i + literal] == row[i + literal + 1] &&
             row[i + literal] == row[i + literal + 2])) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), row + i, row + i + literal);
    i += literal;
  }
}

std::vector<uint8_t> EncodeRaw(const std::vector<TPlane>& planes, uint16_t mode) {
  std::vector<uint8_t> file = Header(static_cast<uint16_t>(planes.size()), mode, 0);
  for (const TPlane& plane : planes) file.insert(file.end(), plane.begin(), plane.end());
  return file;
}

std::vector<uint8_t> EncodePackBits(const std::vector<TPlane>& planes, uint16_t mode) {
  std::vector<uint8_t> packets;
  std::vector<uint16_t> lengths;
  for (const TPlane& plane : planes) {
    for (int row = 0; row < kImageHeight; ++row) {
      const size_t before = packets.size();
      PackRow(plane.data() + static_cast<size_t>(row) * kImageWidth, kImageWidth, packets);
      lengths.push_back(static_cast<uint16_t>(packets.size() - before));
    }
  }
  std::vector<uint8_t> file = Header(static_cast<uint16_t>(planes.size()), mode, 1);
  for (uint16_t length : lengths) AppendWord(file, length);
  file.insert(file.end(), packets.begin(), packets.end());
  return file;
}

// The Targa benchmark's synthetic photo as red, green and blue planes, and as the inverted
// cyan, magenta, yellow and black planes a CMYK file stores.
std::vector<TPlane> RgbPlanes(const TBitmap& photo) {
  std::vector<TPlane> planes(3, TPlane(static_cast<size_t>(kImageWidth) * kImageHeight));
  for (int y = 0; y < kImageHeight; ++y) {
    const uint8_t* bgra = photo.ScanLine(y);
    for (int x = 0; x < kImageWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * kImageWidth + x;
      for (size_t c = 0; c < 3; ++c) planes[c][at] = bgra[4 * x + 2 - c];
    }
  }
  return planes;
}

std::vector<TPlane> StoredCmykPlanes(const std::vector<TPlane>& rgb) {
  std::vector<TPlane> planes(4, TPlane(rgb[0].size()));
  for (size_t i = 0; i < rgb[0].size(); ++i) {
    const uint8_t brightest = std::max({rgb[0][i], rgb[1][i], rgb[2][i]});
    // Stored inverted: 255 is no ink. Black takes what the brightest component lacks.
    for (size_t c = 0; c < 3; ++c) planes[c][i] = static_cast<uint8_t>(255 - (brightest - rgb[c][i]));
    planes[3][i] = brightest;
  }
  return planes;
}

size_t BitmapBytes() { return TBitmap::BytesPerRow(kImageWidth, pf24bit) * kImageHeight; }

std::vector<TPsdImage> MakePsdImages(const std::filesystem::path& folder) {
  TBitmap photo;
  const std::filesystem::path targaFolder = folder / "targa";
  std::filesystem::create_directories(targaFolder);
  for (const auto& image : WriteTargaImages(targaFolder, kImageWidth, kImageHeight)) {
    if (image.Name != "32bit_rle") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  std::filesystem::remove_all(targaFolder);
  const std::vector<TPlane> rgb = RgbPlanes(photo);
  const std::vector<TPlane> cmyk = StoredCmykPlanes(rgb);

  constexpr uint16_t kRGBMode = 3, kCMYKMode = 4;
  std::vector<TPsdImage> images = {
      {{"rgb8_rle", EncodePackBits(rgb, kRGBMode), BitmapBytes()}, true},
      {{"rgb8_raw", EncodeRaw(rgb, kRGBMode), BitmapBytes()}, true},
      {{"cmyk8_rle", EncodePackBits(cmyk, kCMYKMode), BitmapBytes()}, false},
      {{"cmyk8_raw", EncodeRaw(cmyk, kCMYKMode), BitmapBytes()}, false},
  };
  for (TPsdImage& image : images) {
    image.Path = (folder / (image.Name + ".psd")).string();
    std::ofstream(image.Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
  }
  return images;
}

// ---- Decoders ----

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TPsdImage& image) {
  TMemoryStream stream(image.Bytes);
  TPSDGraphic psd;
  psd.LoadFromStream(stream);
  std::vector<uint8_t> pixels;
  const size_t rowBytes = static_cast<size_t>(psd.Width()) * 3;
  for (int row = 0; row < psd.Height(); ++row) pixels.insert(pixels.end(), psd.ScanLine(row), psd.ScanLine(row) + rowBytes);
  return pixels;
}

#if LUMRA_BENCH_HAVE_STB
// Decodes with stb_image (red, green, blue and alpha); when bgr is given it receives rows of
// blue, green, red.
bool DecodeWithStb(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
  if (pixels == nullptr) return false;
  if (bgr != nullptr) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t step = static_cast<size_t>(channels);
    bgr->resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 3; ++c) (*bgr)[i * 3 + c] = pixels[i * step + 2 - c];
    }
  }
  stbi_image_free(pixels);
  return true;
}
#endif

// ---- Benchmarks ----

void Peer(benchmark::State& state, const TPsdImage& image, const TDecode& decode) {
  for (auto _ : state) {
    if (!decode(image.Bytes, nullptr)) {
      state.SkipWithError("the peer refused the file");
      break;
    }
  }
  SetRate(state, image);
}

struct TPeerEntry {
  const char* Name;
  TDecode Decode;
  bool RgbOnly;
};

std::vector<TPeerEntry> Peers() {
  std::vector<TPeerEntry> peers;
#if LUMRA_BENCH_HAVE_STB
  peers.push_back({"stb_image", DecodeWithStb, true});
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
  peers.push_back({"FreeImage", FreeImageDecoder(FIF_PSD), false});
#endif
  return peers;
}

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TPsdImage>& images) {
  for (const auto& image : images) {
    const std::vector<uint8_t> ours = OurPixels(image);
    for (const TPeerEntry& peer : Peers()) {
      if (peer.RgbOnly && !image.Rgb) continue;
      std::vector<uint8_t> theirs;
      const bool decoded = peer.Decode(image.Bytes, &theirs);
      size_t largest = 0;
      for (size_t i = 0; decoded && i < std::min(theirs.size(), ours.size()); ++i) {
        largest = std::max<size_t>(largest, static_cast<size_t>(std::abs(int{theirs[i]} - int{ours[i]})));
      }
      std::fprintf(stderr, "%-10s %-10s %s (largest difference %zu)\n", image.Name.c_str(), peer.Name,
                   !decoded                 ? "REFUSED the file"
                   : theirs.size() != ours.size() ? "DIFFERENT size"
                   : largest == 0                 ? "same pixels as ours"
                                                  : "DIFFERENT pixels from ours",
                   largest);
    }
  }
}

void RegisterAll(const std::vector<TPsdImage>& images) {
  RegisterReaderBenches<TPSDGraphic>({"Psd", "lumra_memory", "lumra_file"}, images,
                                     [](const std::string& prefix, const TPsdImage& image) {
                                       for (const TPeerEntry& peer : Peers()) {
                                         if (peer.RgbOnly && !image.Rgb) continue;
                                         RegisterBench(prefix + peer.Name, image,
                                                       [decode = peer.Decode](auto& state, const TPsdImage& file) {
                                                         Peer(state, file, decode);
                                                       });
                                       }
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(
      argc, argv,
      [](const std::filesystem::path& folder) {
        for (const auto& image : MakePsdImages(folder)) {
          PrintWrittenImage(image.Path, image.Bytes.size(), image.BitmapBytes);
        }
      },
      [](const auto& runBenchmarks) {
        TTempFolder folder;
        const auto images = MakePsdImages(folder.Path());
        CheckPeersAgree(images);
        RegisterAll(images);
        runBenchmarks();
      });
}
