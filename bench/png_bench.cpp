// lumra_png_bench: decode throughput of our PNG reader next to libpng and stb_image, with bare
// zlib inflate of the same IDAT data as the floor, on generated 4000 x 3000 images, all in the
// same run.
//
//   lumra_png_bench [--benchmark_filter=Png] [Google Benchmark flags]
//   lumra_png_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/png.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_STB
#include <stb_image.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

struct TPngImage : TBenchImage {
  std::vector<uint8_t> ImageData;  // the IDAT chunks' data joined: one zlib stream
  size_t RawBytes = 0;             // filtered rows with their filter bytes, what the stream inflates to
};
// ---- Writing PNG files with libpng (default compression and filters) ----

struct MemoryWriter {
  static void Write(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
  }
  static void Flush(png_structp) {}
};

// rows: one vector per row, as libpng wants them for the colour type and depth.
std::vector<uint8_t> EncodePng(int width, int height, int depth, int colorType, bool interlaced,
                               const std::vector<std::vector<uint8_t>>& rows, const TPalette* palette) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &file, &MemoryWriter::Write, &MemoryWriter::Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colors;
  if (palette != nullptr) {
    for (const TPaletteEntry& entry : *palette) colors.push_back({entry.peRed, entry.peGreen, entry.peBlue});
    png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
  }
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

uint32_t ReadLong(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::vector<uint8_t> JoinedImageData(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> data;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = ReadLong(&file[at]);
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) data.insert(data.end(), &file[at + 8], &file[at + 8 + length]);
    at += 12 + length;
  }
  return data;
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

TPngImage MakeImage(std::string name, int depth, int colorType, bool interlaced,
                    const std::vector<std::vector<uint8_t>>& rows, const TPalette* palette = nullptr) {
  TPngImage image;
  image.Name = std::move(name);
  image.Bytes = EncodePng(kImageWidth, kImageHeight, depth, colorType, interlaced, rows, palette);
  image.ImageData = JoinedImageData(image.Bytes);
  TMemoryStream stream(image.Bytes);
  TPNGGraphic ours;
  ours.LoadFromStream(stream);
  image.BitmapBytes = BitmapBytes(ours);
  const size_t samples = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  const size_t rowBytes = (static_cast<size_t>(kImageWidth) * depth * samples + 7) / 8;
  image.RawBytes = interlaced ? 0 : (rowBytes + 1) * kImageHeight;
  if (interlaced) {  // the seven passes' rows, each with its filter byte
    static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                        {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (const auto& p : kPass) {
      const size_t columns = (kImageWidth - p[1] + p[3] - 1) / p[3];
      const size_t passRows = (kImageHeight - p[0] + p[2] - 1) / p[2];
      image.RawBytes += passRows * ((columns * depth * samples + 7) / 8 + 1);
    }
  }
  return image;
}

// The Targa benchmark's synthetic photo, re-encoded as PNG files.
std::vector<TPngImage> MakePngImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  TBitmap indexed;
  indexed.Assign(photo);
  indexed.SetPixelFormat(pf8bit);

  std::vector<std::vector<uint8_t>> rgb8, rgba8, rgb16, palette8;
  uint32_t noise = 1;
  for (int y = 0; y < kImageHeight; ++y) {
    const uint8_t* bgr = photo.ScanLine(y);
    std::vector<uint8_t> rgb, rgba, wide;
    for (int x = 0; x < kImageWidth; ++x) {
      const uint8_t r = bgr[3 * x + 2], g = bgr[3 * x + 1], b = bgr[3 * x];
      rgb.insert(rgb.end(), {r, g, b});
      rgba.insert(rgba.end(), {r, g, b, static_cast<uint8_t>(x * 255 / (kImageWidth - 1))});
      // 16 bits: the 8-bit value above a little sensor noise below.
      for (uint8_t v : {r, g, b}) wide.insert(wide.end(), {v, static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 24)});
    }
    rgb8.push_back(std::move(rgb));
    rgba8.push_back(std::move(rgba));
    rgb16.push_back(std::move(wide));
    palette8.emplace_back(indexed.ScanLine(y), indexed.ScanLine(y) + kImageWidth);
  }
  const TPalette palette = EffectivePalette(indexed);
  return {MakeImage("rgb8", 8, PNG_COLOR_TYPE_RGB, false, rgb8),
          MakeImage("rgba8", 8, PNG_COLOR_TYPE_RGBA, false, rgba8),
          MakeImage("rgb16", 16, PNG_COLOR_TYPE_RGB, false, rgb16),
          MakeImage("palette8", 8, PNG_COLOR_TYPE_PALETTE, false, palette8, &palette),
          MakeImage("rgb8_interlaced", 8, PNG_COLOR_TYPE_RGB, true, rgb8)};
}

// ---- Decoders ----

// Our pixels, rows without padding, as our bitmap holds them.
std::vector<uint8_t> OurPixels(const TPngImage& image) {
  TMemoryStream stream(image.Bytes);
  TPNGGraphic png;
  png.LoadFromStream(stream);
  const size_t used = static_cast<size_t>(png.Width()) * TBitmap::BitsPerPixel(png.PixelFormat()) / 8;
  std::vector<uint8_t> pixels;
  for (int row = 0; row < png.Height(); ++row) pixels.insert(pixels.end(), png.ScanLine(row), png.ScanLine(row) + used);
  return pixels;
}

struct MemoryReader {
  const std::vector<uint8_t>* file;
  size_t at = 0;
  static void Read(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->at + length > reader->file->size()) png_error(png, "read past the end");
    std::memcpy(data, reader->file->data() + reader->at, length);
    reader->at += length;
  }
};

// libpng, asked for what our reader makes: BGR(A) at 8 bits, palette indices as they are.
// When pixels is given it receives the rows without padding.
bool DecodeWithLibpng(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::unique_ptr<uint8_t[]> store;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  MemoryReader reader{&file};
  png_set_read_fn(png, &reader, &MemoryReader::Read);
  png_read_info(png, info);
  png_set_bgr(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  store = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) rows.push_back(store.get() + y * rowBytes);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (pixels != nullptr) pixels->assign(store.get(), store.get() + rowBytes * height);
  benchmark::DoNotOptimize(store.get());
  return true;
}

// ---- Benchmarks ----

#if LUMRA_BENCH_HAVE_STB
void PeerStb(benchmark::State& state, const TPngImage& image) {
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(image.Bytes.data(), static_cast<int>(image.Bytes.size()), &width,
                                            &height, &channels, 0);
    if (pixels == nullptr) {
      state.SkipWithError("stb_image refused the file");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  SetRate(state, image);
}
#endif

// The least any decoder does: inflate the image data into fresh memory (first touch included),
// no CRC, no filters, no conversion.
void InflateFloor(benchmark::State& state, const TPngImage& image) {
  for (auto _ : state) {
    auto raw = std::make_unique_for_overwrite<uint8_t[]>(image.RawBytes);
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(image.ImageData.data());
    zs.avail_in = static_cast<uInt>(image.ImageData.size());
    zs.next_out = raw.get();
    zs.avail_out = static_cast<uInt>(image.RawBytes);
    const int result = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    if (result != Z_STREAM_END) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(raw.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TPngImage>& images) {
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    const std::vector<uint8_t> ours = OurPixels(image);
    if (!DecodeWithLibpng(image.Bytes, &theirs) || theirs.size() != ours.size()) {
      std::fprintf(stderr, "%-16s libpng     REFUSED the file or DIFFERENT size\n", image.Name.c_str());
    } else {
      // 16-bit samples: libpng rounds where we truncate, so values may differ by one.
      int largest = 0;
      for (size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(ours[i] - theirs[i]));
      std::fprintf(stderr, "%-16s libpng     same pixels as ours%s\n", image.Name.c_str(),
                   largest == 0 ? "" : largest == 1 ? " within 1" : " -- NO, they DIFFER");
    }
#if LUMRA_BENCH_HAVE_STB
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(image.Bytes.data(), static_cast<int>(image.Bytes.size()), &width,
                                            &height, &channels, 0);
    std::fprintf(stderr, "%-16s stb_image  %s\n", image.Name.c_str(),
                 pixels != nullptr && width == kImageWidth && height == kImageHeight ? "decodes the whole image"
                                                                                      : "REFUSED the file");
    stbi_image_free(pixels);
#endif
  }
}

void RegisterAll(const std::vector<TPngImage>& images) {
  RegisterReaderBenches<TPNGGraphic>({"Png", "lumra", "", false}, images,
                                     [](const std::string& prefix, const TPngImage& image) {
                                       RegisterPeer(prefix, "libpng", DecodeWithLibpng, image);
#if LUMRA_BENCH_HAVE_STB
                                       RegisterBench(prefix + "stb_image", image, PeerStb);
#endif
                                       RegisterBench(prefix + "inflate_floor", image, InflateFloor);
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".png", MakePngImages, [](const auto& images) {
    CheckPeersAgree(images);
    RegisterAll(images);
  });
}
