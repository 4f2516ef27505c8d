// lumra_avif_bench: decode throughput of our AVIF reader next to libavif's own decode into a
// plain buffer (the floor for a reader that wraps the library) and the memcpy floor, on the
// synthetic photo of the other benchmarks at 2048 x 1536, encoded in process with libavif
// (aom, speed 10, quantizer 4 to 8, about 0.1 byte a pixel): 8-bit 4:2:0 opaque, 8-bit 4:4:4 with
// alpha and 10-bit 4:2:0, all in the same run.
//
//   lumra_avif_bench [--benchmark_filter=Avif] [Google Benchmark flags]
//   lumra_avif_bench --write-images DIR   writes the generated files into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.

#include <avif/avif.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/avif.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 2048;
constexpr int kImageHeight = 1536;

using Bytes = std::vector<uint8_t>;

// The photo with its soft alpha ramp, as 32-bit rows.
void LoadPhoto(TBitmap& photo) {
  const TTempFolder folder;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "32bit_rle") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
}

struct TEncoding {
  const char* Name;
  uint32_t Depth;
  avifPixelFormat Layout;
  bool Alpha;
};

Bytes Encode(const TBitmap& photo, const TEncoding& encoding) {
  std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
      avifImageCreate(static_cast<uint32_t>(photo.Width()), static_cast<uint32_t>(photo.Height()), encoding.Depth,
                      encoding.Layout),
      avifImageDestroy);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.depth = 8;
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.ignoreAlpha = encoding.Alpha ? AVIF_FALSE : AVIF_TRUE;
  rgb.pixels = const_cast<uint8_t*>(photo.ScanLine(0));  // only read
  rgb.rowBytes = static_cast<uint32_t>(photo.RowStride());
  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(), avifEncoderDestroy);
  encoder->speed = 10;
  encoder->minQuantizer = 4;
  encoder->maxQuantizer = 8;
  encoder->minQuantizerAlpha = 4;
  encoder->maxQuantizerAlpha = 8;
  avifRWData output = AVIF_DATA_EMPTY;
  if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK ||
      avifEncoderWrite(encoder.get(), image.get(), &output) != AVIF_RESULT_OK) {
    throw std::runtime_error(std::string("libavif could not encode ") + encoding.Name);
  }
  Bytes file(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return file;
}

std::vector<TBenchImage> MakeAvifImages() {
  TBitmap photo;
  LoadPhoto(photo);
  const TEncoding encodings[] = {
      {"8bit_420", 8, AVIF_PIXEL_FORMAT_YUV420, false},
      {"8bit_444_alpha", 8, AVIF_PIXEL_FORMAT_YUV444, true},
      {"10bit_420", 10, AVIF_PIXEL_FORMAT_YUV420, false},
  };
  std::vector<TBenchImage> images;
  for (const TEncoding& encoding : encodings) {
    const TPixelFormat format = encoding.Alpha ? pf32bit : pf24bit;
    images.push_back({encoding.Name, Encode(photo, encoding), TBitmap::BytesPerRow(kImageWidth, format) * kImageHeight});
  }
  return images;
}

// ---- The floor: libavif alone, into fresh memory of the bitmap's layout ----

// The decoder set up as our reader sets it up (threads included), so that only the wrapping differs.
bool DecodeWithLibavif(const Bytes& file, Bytes* bgr) {
  std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(), avifDecoderDestroy);
  decoder->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) {
    return false;
  }
  const avifImage& image = *decoder->image;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.depth = 8;
  rgb.format = decoder->alphaPresent ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.rowBytes = (image.width * avifRGBImagePixelSize(&rgb) + 3) & ~3u;
  const auto pixels = std::make_unique_for_overwrite<uint8_t[]>(size_t{rgb.rowBytes} * image.height);
  rgb.pixels = pixels.get();
  if (avifImageYUVToRGB(&image, &rgb) != AVIF_RESULT_OK) return false;
  benchmark::DoNotOptimize(pixels.get());
  if (bgr != nullptr) {
    const uint32_t channels = avifRGBImagePixelSize(&rgb);
    bgr->clear();
    for (uint32_t y = 0; y < image.height; ++y) {
      const uint8_t* row = rgb.pixels + size_t{y} * rgb.rowBytes;
      for (uint32_t x = 0; x < image.width; ++x) bgr->insert(bgr->end(), row + x * channels, row + x * channels + 3);
    }
  }
  return true;
}

void CheckFloorAgrees(const std::vector<TBenchImage>& images) {
  for (const TBenchImage& image : images) {
    Bytes theirs;
    const bool decoded = DecodeWithLibavif(image.Bytes, &theirs);
    std::fprintf(stderr, "%-16s libavif  %s\n", image.Name.c_str(),
                 PeerVerdict(decoded, decoded && theirs == OurBgrRows<TAVIFGraphic>(image.Bytes)));
  }
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgramWithFiles(argc, argv, ".avif", MakeAvifImages, [](const std::vector<TBenchImage>& images) {
    CheckFloorAgrees(images);
    RegisterReaderBenches<lumra::TAVIFGraphic>({.Format = "Avif", .FromFile = "lumra_file"}, images,
                                              [](const std::string& prefix, const TBenchImage& image) {
                                                RegisterPeer(prefix, "libavif_floor", DecodeWithLibavif, image);
                                              });
  });
}
