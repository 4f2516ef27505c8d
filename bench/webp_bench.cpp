// lumra_webp_bench: decode throughput of our WebP reader next to libwebp's own simple decoding
// into a buffer it allocates, the same decoding into a bitmap's rows (the floor for a reader
// that wraps the library) and the memcpy floor, on generated 2000 x 1500 pictures, all in the
// same run.
//
//   lumra_webp_bench [--benchmark_filter=WebP] [Google Benchmark flags]
//   lumra_webp_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.

#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/targa.h"
#include "imaging/readers/webp.h"
#include "platform/bitmap.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 2000;
constexpr int kImageHeight = 1500;
constexpr float kLossyQuality = 80;

// The harness's synthetic photo as blue, green, red, alpha rows.
void LoadPhoto(TBitmap& photo) {
  const TTempFolder targaFolder;
  for (const TBenchImage& image : WriteTargaImages(targaFolder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "32bit_rle") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
}

using TEncoder = size_t (*)(const uint8_t* bgra, int width, int height, int stride, uint8_t** output);

size_t LossyBGR(const uint8_t* bgr, int width, int height, int stride, uint8_t** output) {
  return WebPEncodeBGR(bgr, width, height, stride, kLossyQuality, output);
}
size_t LossyBGRA(const uint8_t* bgra, int width, int height, int stride, uint8_t** output) {
  return WebPEncodeBGRA(bgra, width, height, stride, kLossyQuality, output);
}

// The photo's rows (3 or 4 bytes a pixel, without padding) encoded.
std::vector<uint8_t> Encode(const TBitmap& photo, bool alpha, TEncoder encoder) {
  const size_t pixelBytes = alpha ? 4 : 3;
  const size_t rowBytes = pixelBytes * static_cast<size_t>(photo.Width());
  std::vector<uint8_t> pixels;
  pixels.reserve(rowBytes * static_cast<size_t>(photo.Height()));
  for (int y = 0; y < photo.Height(); ++y) {
    const uint8_t* bgra = photo.ScanLine(y);
    for (int x = 0; x < photo.Width(); ++x) pixels.insert(pixels.end(), bgra + 4 * x, bgra + 4 * x + pixelBytes);
  }
  uint8_t* output = nullptr;
  const size_t size = encoder(pixels.data(), photo.Width(), photo.Height(), static_cast<int>(rowBytes), &output);
  std::vector<uint8_t> file(output, output + size);
  WebPFree(output);
  return file;
}

std::vector<TBenchImage> MakeWebPImages() {
  TBitmap photo;
  LoadPhoto(photo);
  const auto bitmapBytes = [](int pixelBytes) { return size_t{4} * ((size_t(kImageWidth) * pixelBytes + 3) / 4) * kImageHeight; };
  return {
      {"lossy", Encode(photo, false, LossyBGR), bitmapBytes(3)},
      {"lossy_alpha", Encode(photo, true, LossyBGRA), bitmapBytes(4)},
      {"lossless", Encode(photo, false, WebPEncodeLosslessBGR), bitmapBytes(3)},
      {"lossless_alpha", Encode(photo, true, WebPEncodeLosslessBGRA), bitmapBytes(4)},
  };
}

// libwebp's simple decoding: blue, green, red (and alpha where the file has it) into a buffer
// of its own.
bool DecodeWithLibwebp(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return false;
  int width = 0, height = 0;
  uint8_t* decoded = features.has_alpha ? WebPDecodeBGRA(file.data(), file.size(), &width, &height)
                                        : WebPDecodeBGR(file.data(), file.size(), &width, &height);
  if (decoded == nullptr) return false;
  if (pixels != nullptr) {
    const size_t bytes = size_t(width) * size_t(height) * (features.has_alpha ? 4 : 3);
    pixels->assign(decoded, decoded + bytes);
  }
  WebPFree(decoded);
  return true;
}

// The same decoding straight into a bitmap's rows, which come zero-filled in huge pages where
// the system has them: the floor that leaves out only our reader's own work (reading the
// stream, walking the chunks, feeding the decoder in pieces for its progress).
bool DecodeIntoBitmap(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return false;
  TBitmap bitmap;
  bitmap.SetPixelFormat(features.has_alpha ? pf32bit : pf24bit);
  bitmap.SetSize(features.width, features.height);
  const size_t size = bitmap.RowStride() * static_cast<size_t>(bitmap.Height());
  const auto stride = static_cast<int>(bitmap.RowStride());
  const uint8_t* decoded =
      features.has_alpha ? WebPDecodeBGRAInto(file.data(), file.size(), bitmap.ScanLine(0), size, stride)
                         : WebPDecodeBGRInto(file.data(), file.size(), bitmap.ScanLine(0), size, stride);
  benchmark::DoNotOptimize(decoded);
  if (decoded == nullptr) return false;
  if (pixels != nullptr) *pixels = BgrRows(bitmap);
  return true;
}

// Our rows without their padding, as libwebp's simple decoding lays them out.
std::vector<uint8_t> OurPixels(const std::vector<uint8_t>& file) {
  TMemoryStream stream(file);
  TWebPGraphic webp;
  webp.LoadFromStream(stream);
  const size_t used = static_cast<size_t>(webp.Width()) * (webp.PixelFormat() == pf32bit ? 4 : 3);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < webp.Height(); ++y) pixels.insert(pixels.end(), webp.ScanLine(y), webp.ScanLine(y) + used);
  return pixels;
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  for (const TBenchImage& image : images) {
    std::vector<uint8_t> theirs;
    const bool decoded = DecodeWithLibwebp(image.Bytes, &theirs);
    std::fprintf(stderr, "%-16s %8zu bytes  libwebp  %s\n", image.Name.c_str(), image.Bytes.size(),
                 PeerVerdict(decoded, decoded && theirs == OurPixels(image.Bytes)));
  }
  RegisterReaderBenches<TWebPGraphic>({"WebP", "lumra_memory", "lumra_file"}, images,
                                      [](const std::string& prefix, const TBenchImage& image) {
                                        RegisterPeer(prefix, "libwebp_floor", DecodeWithLibwebp, image);
                                        RegisterPeer(prefix, "libwebp_into_bitmap", DecodeIntoBitmap, image);
                                      });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgramWithFiles(argc, argv, ".webp", MakeWebPImages, RegisterAll);
}
