// lumra_pcx_bench: decode throughput of our PCX reader next to FreeImage's (the peer library
// that reads PCX; stb_image does not) and the memcpy floor, on generated 4000 x 3000 images,
// all in the same run.
//
//   lumra_pcx_bench [--benchmark_filter=Pcx] [Google Benchmark flags]
//   lumra_pcx_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "imaging/readers/pcx.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

struct TPcxImage {
  std::string Name;
  std::vector<uint8_t> Bytes;
  size_t BitmapBytes = 0;  // size of the bitmap our reader decodes it into
};

// ---- Writing PCX files: run-length packets per plane line, as ZSoft's own writers do ----

void PackLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

void PutWord(std::vector<uint8_t>& file, size_t at, int value) {
  file[at] = static_cast<uint8_t>(value);
  file[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> HeaderFor(const TBitmap& bitmap, int bits, int planes, size_t lineBytes) {
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = static_cast<uint8_t>(bits);
  PutWord(file, 8, bitmap.Width() - 1);
  PutWord(file, 10, bitmap.Height() - 1);
  file[65] = static_cast<uint8_t>(planes);
  PutWord(file, 66, static_cast<int>(lineBytes));
  PutWord(file, 68, 1);
  const TPalette palette = EffectivePalette(bitmap);
  for (size_t i = 0; i < 16 && i < palette.size() && bits * planes <= 4; ++i) {
    file[16 + 3 * i] = palette[i].peRed;
    file[17 + 3 * i] = palette[i].peGreen;
    file[18 + 3 * i] = palette[i].peBlue;
  }
  return file;
}

// Lines of a plane are padded to an even length, as the format asks.
size_t EvenLength(size_t bytes) { return (bytes + 1) & ~size_t{1}; }

// 3 planes of 8 bits.
std::vector<uint8_t> EncodeTrueColor(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength(static_cast<size_t>(bitmap.Width()));
  std::vector<uint8_t> file = HeaderFor(bitmap, 8, 3, lineBytes);
  std::vector<uint8_t> plane(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* bgr = bitmap.ScanLine(y);
    for (int channel = 2; channel >= 0; --channel) {
      for (int x = 0; x < bitmap.Width(); ++x) plane[static_cast<size_t>(x)] = bgr[3 * x + channel];
      PackLine(plane.data(), lineBytes, file);
    }
  }
  return file;
}

// 1 plane of 8 bits and the 256-colour table at the end.
std::vector<uint8_t> EncodeIndexed8(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength(static_cast<size_t>(bitmap.Width()));
  std::vector<uint8_t> file = HeaderFor(bitmap, 8, 1, lineBytes);
  std::vector<uint8_t> line(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(line.data(), bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()));
    PackLine(line.data(), lineBytes, file);
  }
  file.push_back(12);
  const TPalette palette = EffectivePalette(bitmap);
  for (size_t i = 0; i < 256; ++i) {
    const TPaletteEntry entry = i < palette.size() ? palette[i] : TPaletteEntry{};
    file.insert(file.end(), {entry.peRed, entry.peGreen, entry.peBlue});
  }
  return file;
}

// 4 planes of 1 bit from a 4-bit bitmap.
std::vector<uint8_t> EncodePlanar16(const TBitmap& bitmap) {
  const size_t lineBytes = EvenLength((static_cast<size_t>(bitmap.Width()) + 7) / 8);
  std::vector<uint8_t> file = HeaderFor(bitmap, 1, 4, lineBytes);
  std::vector<uint8_t> plane(lineBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* nibbles = bitmap.ScanLine(y);
    for (int k = 0; k < 4; ++k) {
      std::fill(plane.begin(), plane.end(), 0);
      for (int x = 0; x < bitmap.Width(); ++x) {
        const int index = (x % 2 == 0) ? nibbles[x / 2] >> 4 : nibbles[x / 2] & 15;
        if (index & (1 << k)) plane[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      PackLine(plane.data(), lineBytes, file);
    }
  }
  return file;
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

// The Targa benchmark's synthetic photo, re-encoded as PCX files.
std::vector<TPcxImage> MakePcxImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  TBitmap indexed8, indexed4;
  indexed8.Assign(photo);
  indexed8.SetPixelFormat(pf8bit);
  indexed4.Assign(photo);
  indexed4.SetPixelFormat(pf4bit);
  return {{"24bit_rle", EncodeTrueColor(photo), BitmapBytes(photo)},
          {"8bit_palette_rle", EncodeIndexed8(indexed8), BitmapBytes(indexed8)},
          {"4bit_planes_rle", EncodePlanar16(indexed4), BitmapBytes(indexed4)}};
}

// ---- Decoders ----

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TPcxImage& image) {
  TMemoryStream stream(image.Bytes);
  TPCXGraphic pcx;
  pcx.LoadFromStream(stream);
  TBitmap bgr;
  bgr.Assign(pcx);
  bgr.SetPixelFormat(pf24bit);
  std::vector<uint8_t> pixels;
  const size_t rowBytes = static_cast<size_t>(bgr.Width()) * 3;
  for (int row = 0; row < bgr.Height(); ++row) {
    pixels.insert(pixels.end(), bgr.ScanLine(row), bgr.ScanLine(row) + rowBytes);
  }
  return pixels;
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
// Decodes with FreeImage; when bgr is given it receives rows of blue, green, red, top row first.
bool DecodeWithFreeImage(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_PCX, memory, 0);
  FreeImage_CloseMemory(memory);
  if (dib == nullptr) return false;
  if (bgr != nullptr) {
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
    const unsigned width = FreeImage_GetWidth(rgb);
    const unsigned height = FreeImage_GetHeight(rgb);
    bgr->resize(size_t{width} * height * 3);
    for (unsigned row = 0; row < height; ++row) {
      // FreeImage keeps the bottom row first.
      std::memcpy(bgr->data() + size_t{row} * width * 3, FreeImage_GetScanLine(rgb, static_cast<int>(height - 1 - row)),
                  size_t{width} * 3);
    }
    FreeImage_Unload(rgb);
  }
  FreeImage_Unload(dib);
  return true;
}
#endif

// ---- Benchmarks ----

void SetRate(benchmark::State& state, const TPcxImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void Ours(benchmark::State& state, const TPcxImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TPCXGraphic pcx;
    pcx.LoadFromStream(stream);
    benchmark::DoNotOptimize(pcx.ScanLine(0));
  }
  SetRate(state, image);
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
void PeerFreeImage(benchmark::State& state, const TPcxImage& image) {
  for (auto _ : state) {
    if (!DecodeWithFreeImage(image.Bytes, nullptr)) {
      state.SkipWithError("FreeImage refused the file");
      break;
    }
  }
  SetRate(state, image);
}
#endif

// The least any decoder does: fill fresh memory of the bitmap's size (first touch included).
void MemcpyFloor(benchmark::State& state, const TPcxImage& image) {
  const std::vector<uint8_t> pixels(image.BitmapBytes, 0x5A);
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  SetRate(state, image);
}

// A peer that decoded something else would not be doing the same work.
void CheckPeerAgrees([[maybe_unused]] const std::vector<TPcxImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    const bool decoded = DecodeWithFreeImage(image.Bytes, &theirs);
    std::fprintf(stderr, "%-18s FreeImage  %s\n", image.Name.c_str(),
                 !decoded                        ? "REFUSED the file"
                 : theirs == OurPixels(image) ? "same pixels as ours"
                                                 : "DIFFERENT pixels from ours");
  }
#else
  std::fprintf(stderr, "FreeImage was not found at build time; measuring ours alone\n");
#endif
}

void RegisterAll(const std::vector<TPcxImage>& images) {
  for (const auto& image : images) {
    const std::string prefix = "Pcx/" + image.Name + "/";
    const TPcxImage* file = &image;
    benchmark::RegisterBenchmark((prefix + "lumra").c_str(), [file](auto& state) { Ours(state, *file); });
#if LUMRA_BENCH_HAVE_FREEIMAGE
    benchmark::RegisterBenchmark((prefix + "FreeImage").c_str(), [file](auto& state) { PeerFreeImage(state, *file); });
#endif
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
    for (const auto& image : MakePcxImages()) {
      const auto path = std::filesystem::path(imageFolder) / (image.Name + ".pcx");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
      std::printf("%s\t%zu bytes\tbitmap %zu bytes\n", path.c_str(), image.Bytes.size(), image.BitmapBytes);
    }
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As in the Targa benchmark: image-sized buffers always come fresh from the system, so every
  // decoder (and the floor) pays the first touch of its pixels alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_Initialise(FALSE);
#endif
  {
    const auto images = MakePcxImages();
    CheckPeerAgrees(images);
    RegisterAll(images);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_DeInitialise();
#endif
  return 0;
}
