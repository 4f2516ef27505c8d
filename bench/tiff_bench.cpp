// lumra_tiff_bench: decode throughput of our TIFF reader next to libtiff's and the memcpy
// floor, on generated 4000 x 3000 images, all in the same run.
//
//   lumra_tiff_bench [--benchmark_filter=Tiff] [Google Benchmark flags]
//   lumra_tiff_bench --write-images DIR   writes the generated files into DIR and stops
//
// libtiff is measured with TIFFReadEncodedStrip of every strip from memory, twice: into one
// reusable strip buffer (its fastest way through a file, keeping no image) and into a fresh
// image-sized buffer (what a viewer must hold afterwards). It hands out the file's own samples
// (RGB, CMYK; JPEG as RGB) and stops there, while ours also converts every row into the
// bitmap (BGR, CMYK to BGR), so the peer does less work. Every benchmark reports bytes/s of
// the bitmap our reader decodes into.

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/targa.h"
#include "imaging/readers/tiff.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

// ---- libtiff over a memory buffer ----

struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  toff_t position = 0;
};

tsize_t MemoryRead(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const toff_t available = file->position < file->bytes->size() ? file->bytes->size() - file->position : 0;
  const auto count = static_cast<tsize_t>(std::min<toff_t>(static_cast<toff_t>(size), available));
  std::memcpy(buffer, file->bytes->data() + file->position, static_cast<size_t>(count));
  file->position += static_cast<toff_t>(count);
  return count;
}
tsize_t MemoryWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += file->position;
  if (whence == SEEK_END) offset += file->bytes->size();
  file->position = offset;
  return offset;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
int MemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenFromMemory(MemoryFile& file) {
  TIFF* tiff = TIFFClientOpen("memory", "rm", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                              MemoryMap, MemoryUnmap);
  // JPEG strips come out as RGB rows, as ours do (not as subsampled YCbCr).
  uint16_t compression = 0;
  if (tiff != nullptr && TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) && compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  return tiff;
}

// Every strip decoded, into one reusable strip buffer (wholeImage false: libtiff's fastest
// way through a file) or into consecutive slots of a fresh image-sized buffer (what a viewer
// must hold afterwards); false when libtiff fails.
bool DecodeWithLibtiff(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& strip, bool wholeImage) {
  MemoryFile file{&bytes};
  TIFF* tiff = OpenFromMemory(file);
  if (tiff == nullptr) return false;
  const auto stripSize = static_cast<size_t>(TIFFStripSize(tiff));
  const tstrip_t strips = TIFFNumberOfStrips(tiff);
  std::unique_ptr<uint8_t[]> image;
  if (wholeImage) {
    image = std::make_unique_for_overwrite<uint8_t[]>(stripSize * strips);
  } else if (strip.size() < stripSize) {
    strip.resize(stripSize);
  }
  bool ok = true;
  for (tstrip_t s = 0; s < strips && ok; ++s) {
    uint8_t* out = wholeImage ? image.get() + s * stripSize : strip.data();
    ok = TIFFReadEncodedStrip(tiff, s, out, -1) >= 0;
  }
  benchmark::DoNotOptimize(image.get());
  TIFFClose(tiff);
  return ok;
}

// ---- Writing the files with libtiff ----

struct Variant {
  const char* name;
  uint16_t compression;
  uint16_t predictor;
  bool cmyk;
};

std::vector<uint8_t> WriteTiff(const TBitmap& photo, const Variant& variant, const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  const int samples = variant.cmyk ? 4 : 3;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, photo.Width());
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, photo.Height());
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, variant.compression);
  if (variant.predictor != 0) TIFFSetField(tiff, TIFFTAG_PREDICTOR, variant.predictor);
  if (variant.compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  } else {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, variant.cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  }
  std::vector<uint8_t> row(static_cast<size_t>(photo.Width()) * samples);
  for (int y = 0; y < photo.Height(); ++y) {
    const uint8_t* bgr = photo.ScanLine(y);
    for (int x = 0; x < photo.Width(); ++x) {
      const uint8_t r = bgr[3 * x + 2], g = bgr[3 * x + 1], b = bgr[3 * x];
      uint8_t* out = row.data() + static_cast<size_t>(x) * samples;
      if (variant.cmyk) {
        const uint8_t k = static_cast<uint8_t>(255 - std::max({r, g, b}));
        out[0] = static_cast<uint8_t>(255 - r - k), out[1] = static_cast<uint8_t>(255 - g - k);
        out[2] = static_cast<uint8_t>(255 - b - k), out[3] = k;
      } else {
        out[0] = r, out[1] = g, out[2] = b;
      }
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t BitmapBytes(int width, int height, TPixelFormat format) { return TBitmap::BytesPerRow(width, format) * height; }

std::vector<TBenchImage> MakeTiffImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  const Variant variants[] = {
      {"rgb8_none", COMPRESSION_NONE, 0, false},        {"rgb8_lzw", COMPRESSION_LZW, 0, false},
      {"rgb8_lzw_predictor", COMPRESSION_LZW, 2, false}, {"rgb8_deflate", COMPRESSION_ADOBE_DEFLATE, 0, false},
      {"rgb8_packbits", COMPRESSION_PACKBITS, 0, false}, {"rgb8_jpeg_ycbcr", COMPRESSION_JPEG, 0, false},
      {"cmyk8_none", COMPRESSION_NONE, 0, true},         {"cmyk8_lzw", COMPRESSION_LZW, 0, true},
  };
  std::vector<TBenchImage> images;
  for (const Variant& variant : variants) {
    images.push_back({variant.name, WriteTiff(photo, variant, folder.Path() / (std::string(variant.name) + ".tif")),
                      BitmapBytes(kImageWidth, kImageHeight, pf24bit)});
  }
  return images;
}

// ---- Benchmarks ----

void PeerLibtiff(benchmark::State& state, const TBenchImage& image, bool wholeImage) {
  std::vector<uint8_t> strip;
  for (auto _ : state) {
    if (!DecodeWithLibtiff(image.Bytes, strip, wholeImage)) {
      state.SkipWithError("libtiff refused the file");
      break;
    }
    benchmark::DoNotOptimize(strip.data());
  }
  SetRate(state, image);
}

// Our first pixel row next to libtiff's RGBA decoding of the same file, so that a peer that
// decoded something else is seen (JPEG allows a step of rounding).
void CheckPeerAgrees(const std::vector<TBenchImage>& images) {
  for (const auto& image : images) {
    MemoryFile file{&image.Bytes};
    TIFF* tiff = OpenFromMemory(file);
    std::vector<uint32_t> raster(static_cast<size_t>(kImageWidth) * kImageHeight);
    const bool decoded = tiff != nullptr && TIFFReadRGBAImageOriented(tiff, kImageWidth, kImageHeight, raster.data(),
                                                                      ORIENTATION_TOPLEFT, 0) != 0;
    if (tiff != nullptr) TIFFClose(tiff);
    TMemoryStream stream(image.Bytes);
    TTIFFGraphic ours;
    ours.LoadFromStream(stream);
    int worst = 0;
    for (int y = 0; decoded && y < kImageHeight; y += 97) {
      const uint8_t* bgr = ours.ScanLine(y);
      for (int x = 0; x < kImageWidth; ++x) {
        const uint32_t pixel = raster[static_cast<size_t>(y) * kImageWidth + x];
        worst = std::max({worst, std::abs(int(TIFFGetR(pixel)) - bgr[3 * x + 2]),
                          std::abs(int(TIFFGetG(pixel)) - bgr[3 * x + 1]), std::abs(int(TIFFGetB(pixel)) - bgr[3 * x])});
      }
    }
    std::fprintf(stderr, "%-20s %8zu bytes  libtiff %s (largest difference %d)\n", image.Name.c_str(),
                 image.Bytes.size(), decoded ? "decodes it" : "REFUSED it", worst);
  }
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  RegisterReaderBenches<TTIFFGraphic>({"Tiff"}, images, [](const std::string& prefix, const TBenchImage& image) {
    RegisterBench(prefix + "libtiff_strip_buffer", image,
                  [](auto& state, const TBenchImage& file) { PeerLibtiff(state, file, false); });
    RegisterBench(prefix + "libtiff_image_buffer", image,
                  [](auto& state, const TBenchImage& file) { PeerLibtiff(state, file, true); });
  });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  TIFFSetWarningHandler(nullptr);
  return RunBenchProgram(argc, argv, ".tif", MakeTiffImages, [](const auto& images) {
    CheckPeerAgrees(images);
    RegisterAll(images);
  });
}
