// lumra_heif_bench: decode time of our HEIF reader against libheif's own decode of the same file
// into its plain interleaved buffer (the floor for a reader that wraps libheif), on a generated
// 3000 x 2000 photo coded with libheif's HEVC encoder, in the same run.
//
//   lumra_heif_bench [--benchmark_filter=Heif] [Google Benchmark flags]
//   lumra_heif_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/heif.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 3000;
constexpr int kImageHeight = 2000;
constexpr int kQuality = 75;

using Bytes = std::vector<uint8_t>;

void Check(const heif_error& error, const char* what) {
  if (error.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + error.message);
}

// The Targa benchmark's synthetic photo, as a bitmap of blue, green, red rows.
void LoadPhoto(TBitmap& photo) {
  TTempFolder folder;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
}

// The photo coded by libheif's HEVC encoder at the given quality; with alpha, a diagonal ramp
// as the alpha channel.
Bytes EncodeHeif(const TBitmap& photo, bool alpha) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  heif_encoder* encoderPointer = nullptr;
  Check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoderPointer), "encoder");
  std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(encoderPointer, heif_encoder_release);
  Check(heif_encoder_set_lossy_quality(encoder.get(), kQuality), "quality");

  heif_image* imagePointer = nullptr;
  Check(heif_image_create(photo.Width(), photo.Height(), heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &imagePointer),
        "image");
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(imagePointer, heif_image_release);
  Check(heif_image_add_plane(image.get(), heif_channel_interleaved, photo.Width(), photo.Height(), 8), "plane");
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < photo.Height(); ++y) {
    const uint8_t* bgr = photo.ScanLine(y);
    uint8_t* out = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < photo.Width(); ++x, bgr += 3, out += channels) {
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      if (alpha) out[3] = static_cast<uint8_t>((x + y) * 255 / (photo.Width() + photo.Height()));
    }
  }
  Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr), "encode");

  Bytes file;
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                       auto* out = static_cast<Bytes*>(userdata);
                       out->insert(out->end(), static_cast<const uint8_t*>(data),
                                   static_cast<const uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  Check(heif_context_write(context.get(), &writer, &file), "write");
  return file;
}

std::vector<TBenchImage> MakeHeifImages() {
  TBitmap photo;
  LoadPhoto(photo);
  const auto bitmapBytes = [](TPixelFormat format) {
    return TBitmap::BytesPerRow(kImageWidth, format) * kImageHeight;
  };
  return {
      {"rgb_q75", EncodeHeif(photo, false), bitmapBytes(pf24bit)},
      {"rgba_q75", EncodeHeif(photo, true), bitmapBytes(pf32bit)},
  };
}

// libheif alone: the primary image decoded into its own interleaved RGB(A) buffer, as a program
// that uses libheif directly would get it. With pixels given, they come as rows of blue, green,
// red (not timed).
bool DecodeWithLibheif(const Bytes& file, Bytes* pixels) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
      heif_error_Ok) {
    return false;
  }
  heif_image_handle* handlePointer = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handlePointer).code != heif_error_Ok) return false;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(handlePointer,
                                                                               heif_image_handle_release);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* imagePointer = nullptr;
  if (heif_decode_image(handle.get(), &imagePointer, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok) {
    return false;
  }
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(imagePointer, heif_image_release);
  int stride = 0;
  const uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  benchmark::DoNotOptimize(rows);
  if (pixels != nullptr) {
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;
    pixels->clear();
    for (int y = 0; y < height; ++y) {
      const uint8_t* rgb = rows + static_cast<size_t>(y) * static_cast<size_t>(stride);
      for (int x = 0; x < width; ++x, rgb += channels) pixels->insert(pixels->end(), {rgb[2], rgb[1], rgb[0]});
    }
  }
  return rows != nullptr;
}

// Our reader must decode what libheif decodes, or the two would not be doing the same work.
void CheckLibheifAgrees(const std::vector<TBenchImage>& images) {
  for (const auto& image : images) {
    Bytes theirs;
    const bool decoded = DecodeWithLibheif(image.Bytes, &theirs);
    std::fprintf(stderr, "%-10s libheif  %s\n", image.Name.c_str(),
                 PeerVerdict(decoded, decoded && theirs == OurBgrRows<THEIFGraphic>(image.Bytes)));
  }
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  RegisterReaderBenches<THEIFGraphic>({"Heif", "lumra", "", false}, images,
                                      [](const std::string& prefix, const TBenchImage& image) {
                                        RegisterPeer(prefix, "libheif_floor", DecodeWithLibheif, image);
                                      });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".heic", MakeHeifImages, [](const auto& images) {
    CheckLibheifAgrees(images);
    RegisterAll(images);
  });
}
