// lumra_gif_bench: decode throughput of our GIF reader next to giflib's and stb_image's and the
// memcpy floor, on generated 4000 x 3000 images, all in the same run.
//
//   lumra_gif_bench [--benchmark_filter=Gif] [Google Benchmark flags]
//   lumra_gif_bench --write-images DIR   writes the generated images into DIR and stops
//
// The images are written with giflib's encoder. Every benchmark reports bytes/s of the
// bitmap our reader decodes the file into (8-bit indices), so rates compare as pixels per
// second whatever a peer decodes to (stb_image, for one, always expands to 4 bytes a pixel).

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/gif.h"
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

// ---- Writing GIF files with giflib ----

int AppendToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Rows in the order an interlaced file stores them.
std::vector<int> FileRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
    for (int y = start; y < height; y += step) rows.push_back(y);
  }
  return rows;
}

// An 8-bit bitmap with its 256-entry palette as one GIF image with a global table.
std::vector<uint8_t> EncodeGif(const TBitmap& indexed, bool interlaced) {
  std::vector<uint8_t> file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendToVector, &error);
  const TPalette palette = EffectivePalette(indexed);
  std::vector<GifColorType> colors(256);
  for (size_t i = 0; i < palette.size() && i < colors.size(); ++i) {
    colors[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
  }
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifPutScreenDesc(gif, indexed.Width(), indexed.Height(), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, indexed.Width(), indexed.Height(), interlaced, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(indexed.Width()));
  for (const int y : FileRowOrder(indexed.Height(), interlaced)) {
    std::memcpy(line.data(), indexed.ScanLine(y), line.size());
    EGifPutLine(gif, line.data(), indexed.Width());
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return file;
}

// Flat colours: bands and blocks of a few dozen colours, so the codes stand for long strings.
void PaintFlat(TBitmap& indexed) {
  TPalette palette(256);
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0};
  }
  indexed.SetPalette(palette);
  for (int y = 0; y < indexed.Height(); ++y) {
    uint8_t* row = indexed.ScanLine(y);
    for (int x = 0; x < indexed.Width(); ++x) {
      const int block = (x / 500) + 8 * (y / 375);
      const bool stripe = (x + y) / 40 % 9 == 0;
      row[x] = static_cast<uint8_t>(stripe ? 200 : block % 48);
    }
  }
}

// The photo with each index moved by up to 3 at random: short strings, many codes.
void AddNoise(TBitmap& indexed) {
  uint32_t state = 2024;
  for (int y = 0; y < indexed.Height(); ++y) {
    uint8_t* row = indexed.ScanLine(y);
    for (int x = 0; x < indexed.Width(); ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<uint8_t>(std::min(251, row[x] + static_cast<int>(state >> 30)));
    }
  }
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

// The Targa benchmark's synthetic photo brought to 256 colours (as it is, interlaced, and with
// noise), and a flat-colour picture.
std::vector<TBenchImage> MakeGifImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "8bit_colormap_rle") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  TBitmap noisy;
  noisy.Assign(photo);
  AddNoise(noisy);
  TBitmap flat;
  flat.SetPixelFormat(pf8bit);
  flat.SetSize(kImageWidth, kImageHeight);
  PaintFlat(flat);
  return {{"photo", EncodeGif(photo, false), BitmapBytes(photo)},
          {"photo_interlaced", EncodeGif(photo, true), BitmapBytes(photo)},
          {"photo_noisy", EncodeGif(noisy, false), BitmapBytes(noisy)},
          {"flat", EncodeGif(flat, false), BitmapBytes(flat)}};
}

// ---- Decoders ----

// Our decoding as red, green, blue and as indices, top row first.
void OurPixels(const TBenchImage& image, std::vector<uint8_t>* rgb, std::vector<uint8_t>* indices) {
  TMemoryStream stream(image.Bytes);
  TGIFGraphic gif;
  gif.LoadFromStream(stream);
  const TPalette palette = EffectivePalette(gif);
  for (int y = 0; y < gif.Height(); ++y) {
    const uint8_t* row = gif.ScanLine(y);
    indices->insert(indices->end(), row, row + gif.Width());
    for (int x = 0; x < gif.Width(); ++x) {
      const TPaletteEntry colour = palette[row[x]];
      rgb->insert(rgb->end(), {colour.peRed, colour.peGreen, colour.peBlue});
    }
  }
}

struct TMemoryReader {
  const std::vector<uint8_t>* File;
  size_t Position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<TMemoryReader*>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(length), reader->File->size() - reader->Position);
  std::memcpy(out, reader->File->data() + reader->Position, count);
  reader->Position += count;
  return static_cast<int>(count);
}

// giflib's line interface, first image only (as ours), de-interlaced into one index buffer.
bool DecodeWithGiflib(const std::vector<uint8_t>& file, std::vector<uint8_t>& indices) {
  TMemoryReader reader{&file};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (gif == nullptr) return false;
  bool decoded = false;
  GifRecordType record;
  while (!decoded && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      for (DGifGetExtension(gif, &code, &block); block != nullptr; DGifGetExtensionNext(gif, &block)) {
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const int width = gif->Image.Width;
    const int height = gif->Image.Height;
    indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    decoded = true;
    for (const int y : FileRowOrder(height, gif->Image.Interlace)) {
      if (DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) != GIF_OK) {
        decoded = false;
        break;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return decoded;
}

#if LUMRA_BENCH_HAVE_STB
// stb_image's decoding (4 bytes a pixel, its own choice for GIF), or red, green, blue when rgb
// is given (a conversion after decoding, for checking only).
bool DecodeWithStb(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgb) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels,
                                          rgb != nullptr ? 3 : 0);
  if (pixels == nullptr) return false;
  if (rgb != nullptr) rgb->assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  stbi_image_free(pixels);
  return true;
}
#endif

// ---- Benchmarks ----

void PeerGiflib(benchmark::State& state, const TBenchImage& image) {
  for (auto _ : state) {
    std::vector<uint8_t> indices;
    if (!DecodeWithGiflib(image.Bytes, indices)) {
      state.SkipWithError("giflib refused the file");
      break;
    }
    benchmark::DoNotOptimize(indices.data());
  }
  SetRate(state, image);
}

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TBenchImage>& images) {
  for (const auto& image : images) {
    std::vector<uint8_t> ourRgb, ourIndices, theirIndices;
    OurPixels(image, &ourRgb, &ourIndices);
    const bool giflib = DecodeWithGiflib(image.Bytes, theirIndices);
    std::fprintf(stderr, "%-17s giflib     %s\n", image.Name.c_str(), PeerVerdict(giflib, theirIndices == ourIndices));
#if LUMRA_BENCH_HAVE_STB
    std::vector<uint8_t> theirRgb;
    const bool stb = DecodeWithStb(image.Bytes, &theirRgb);
    std::fprintf(stderr, "%-17s stb_image  %s\n", image.Name.c_str(), PeerVerdict(stb, theirRgb == ourRgb));
#endif
  }
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  RegisterReaderBenches<TGIFGraphic>({"Gif"}, images, [](const std::string& prefix, const TBenchImage& image) {
    RegisterBench(prefix + "giflib", image, PeerGiflib);
#if LUMRA_BENCH_HAVE_STB
    RegisterPeer(prefix, "stb_image", DecodeWithStb, image);
#endif
  });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".gif", MakeGifImages, [](const auto& images) {
    CheckPeersAgree(images);
    RegisterAll(images);
  });
}
