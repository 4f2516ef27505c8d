// lumra_cut_bench: decode throughput of our Dr. Halo CUT reader next to FreeImage's (the peer
// library that reads CUT; stb_image does not) and the memcpy floor, on generated 4000 x 3000
// images, all in the same run.
//
//   lumra_cut_bench [--benchmark_filter=Cut] [Google Benchmark flags]
//   lumra_cut_bench --write-images DIR   writes the generated images (each with its palette
//                                        file) into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into. Both readers
// decode from memory without the palette file (FreeImage never reads one), so the work is the
// same: the coded rows into an 8-bit bitmap.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "imaging/readers/cut.h"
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

struct TCutImage {
  std::string Name;
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> PaletteFile;
  size_t BitmapBytes = 0;  // size of the bitmap our reader decodes it into
};

// ---- Writing CUT files ----

void AppendWord(std::vector<uint8_t>& out, uint16_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

// Runs of three or more become run packets, the rest literal packets, neither longer than
// 127; the length word in front counts the packets and the end marker.
void PackRow(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  const auto runAt = [&](size_t i) {
    size_t run = 1;
    while (i + run < count && run < 127 && pixels[i + run] == pixels[i]) ++run;
    return run;
  };
  const size_t lengthAt = out.size();
  AppendWord(out, 0);
  for (size_t i = 0; i < count;) {
    if (const size_t run = runAt(i); run >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(0x80 | run), pixels[i]});
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < count && literal < 127 && runAt(i + literal) < 3) ++literal;
    out.push_back(static_cast<uint8_t>(literal));
    out.insert(out.end(), pixels + i, pixels + i + literal);
    i += literal;
  }
  out.push_back(0);
  const size_t length = out.size() - lengthAt - 2;
  out[lengthAt] = static_cast<uint8_t>(length);
  out[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
}

std::vector<uint8_t> EncodeCut(const TBitmap& indexed) {
  std::vector<uint8_t> file;
  AppendWord(file, static_cast<uint16_t>(indexed.Width()));
  AppendWord(file, static_cast<uint16_t>(indexed.Height()));
  AppendWord(file, 0);
  for (int y = 0; y < indexed.Height(); ++y) PackRow(indexed.ScanLine(y), static_cast<size_t>(indexed.Width()), file);
  return file;
}

// 512-byte blocks: the largest index at offset 12, entries of three words from offset 40, no
// entry across a block boundary.
std::vector<uint8_t> EncodePaletteFile(const TPalette& palette) {
  std::vector<uint8_t> file(512, 0);
  file[0] = 'A';
  file[1] = 'H';
  file[12] = static_cast<uint8_t>(palette.size() - 1);
  size_t offset = 40;
  for (const TPaletteEntry& entry : palette) {
    if (offset % 512 > 506) {
      offset = file.size();
      file.resize(file.size() + 512, 0);
    }
    for (uint8_t component : {entry.peRed, entry.peGreen, entry.peBlue}) {
      file[offset] = component;
      offset += 2;
    }
  }
  return file;
}

size_t BitmapBytes(const TBitmap& bitmap) { return bitmap.RowStride() * static_cast<size_t>(bitmap.Height()); }

// Every pixel a fresh random index: almost all literal packets, a coded body about as large as
// the bitmap (the case that shows whether a reader holds the whole body in memory).
void PaintNoise(TBitmap& indexed) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int y = 0; y < indexed.Height(); ++y) {
    uint8_t* line = indexed.ScanLine(y);
    for (int x = 0; x < indexed.Width(); ++x) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      line[x] = static_cast<uint8_t>(state);
    }
  }
}

// The Targa benchmark's synthetic photo brought to 256 colours, and a noise image.
std::vector<TCutImage> MakeCutImages() {
  TTempFolder folder;
  TBitmap photo;
  for (const auto& image : WriteTargaImages(folder.Path(), kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  photo.SetPixelFormat(pf8bit);
  TBitmap noise;
  noise.SetPixelFormat(pf8bit);
  noise.SetSize(kImageWidth, kImageHeight);
  PaintNoise(noise);
  return {{"8bit_photo_rle", EncodeCut(photo), EncodePaletteFile(EffectivePalette(photo)), BitmapBytes(photo)},
          {"8bit_noise_rle", EncodeCut(noise), EncodePaletteFile(EffectivePalette(noise)), BitmapBytes(noise)}};
}

// ---- Decoders ----

// Our pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> OurPixels(const TCutImage& image) {
  TMemoryStream stream(image.Bytes);
  TCUTGraphic cut;
  cut.LoadFromStream(stream);
  TBitmap bgr;
  bgr.Assign(cut);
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
  FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_CUT, memory, 0);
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

void SetRate(benchmark::State& state, const TCutImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void Ours(benchmark::State& state, const TCutImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TCUTGraphic cut;
    cut.LoadFromStream(stream);
    benchmark::DoNotOptimize(cut.ScanLine(0));
  }
  SetRate(state, image);
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
void PeerFreeImage(benchmark::State& state, const TCutImage& image) {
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
void MemcpyFloor(benchmark::State& state, const TCutImage& image) {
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
void CheckPeerAgrees([[maybe_unused]] const std::vector<TCutImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    const bool decoded = DecodeWithFreeImage(image.Bytes, &theirs);
    std::fprintf(stderr, "%-16s FreeImage  %s\n", image.Name.c_str(),
                 !decoded                     ? "REFUSED the file"
                 : theirs == OurPixels(image) ? "same pixels as ours"
                                              : "DIFFERENT pixels from ours");
  }
#else
  std::fprintf(stderr, "FreeImage was not found at build time; measuring ours alone\n");
#endif
}

void RegisterAll(const std::vector<TCutImage>& images) {
  for (const auto& image : images) {
    const std::string prefix = "Cut/" + image.Name + "/";
    const TCutImage* file = &image;
    benchmark::RegisterBenchmark((prefix + "lumra").c_str(), [file](auto& state) { Ours(state, *file); });
#if LUMRA_BENCH_HAVE_FREEIMAGE
    benchmark::RegisterBenchmark((prefix + "FreeImage").c_str(), [file](auto& state) { PeerFreeImage(state, *file); });
#endif
    benchmark::RegisterBenchmark((prefix + "memcpy_floor").c_str(), [file](auto& state) { MemcpyFloor(state, *file); });
  }
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
    for (const auto& image : MakeCutImages()) {
      const auto path = std::filesystem::path(imageFolder) / (image.Name + ".cut");
      WriteFile(path, image.Bytes);
      WriteFile(std::filesystem::path(path).replace_extension(".pal"), image.PaletteFile);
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
    const auto images = MakeCutImages();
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
