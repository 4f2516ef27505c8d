/*
 * Holds the harness's out-of-line parts. The "--write-images" option is taken out of argv before
 * Google Benchmark reads the flags, and it either writes the images and stops or leads to the
 * timed run. In the timed run the allocator threshold is fixed and FreeImage is started around the
 * program's measure callback. The callback makes images, checks peers and runs the benchmarks, so
 * every FreeImage call falls inside that window. Peer timing, the memcpy floor and the packed
 * blue-green-red rows used for agreement checks all report against the same bitmap size.
 */
#include "bench/bench_harness.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/bitmap.h"

namespace lumra::bench {

namespace {

// "--write-images DIR" (or "--write-images=DIR"), removed from the arguments; empty when absent.
std::string TakeWriteImagesOption(int& argc, char** argv) {
  // The prefix test also matches "--write-imagesX"; that argument fails both branches below and is
  // skipped.
  constexpr std::string_view kOption = "--write-images";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kOption)) continue;
    std::string folder;
    int used = 1;
    // "--write-images=" with nothing after it is still removed, but it yields an empty string,
    // which the caller reads as no option.
    if (arg.size() > kOption.size() && arg[kOption.size()] == '=') {
      folder = arg.substr(kOption.size() + 1);
    } else if (arg.size() == kOption.size() && i + 1 < argc) {
      folder = argv[i + 1];
      used = 2;
    } else {
      continue;
    }
    // Shifts later arguments over the used ones. For {prog, --write-images, out, --x}: i=1,
    // used=2, argv[1] becomes "--x", and argc goes from 4 to 2.
    for (int j = i; j + used < argc; ++j) argv[j] = argv[j + used];
    argc -= used;
    return folder;
  }
  return {};
}

// FreeImage wants to be set up once at start and torn down at the end.
void InitialisePeerLibraries() {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_Initialise(FALSE);
#endif
}

void ShutDownPeerLibraries() {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_DeInitialise();
#endif
}

}  // namespace

int RunBenchProgram(int argc, char** argv, const TWriteImages& writeImages, const TMeasure& measure) {
  const std::string imageFolder = TakeWriteImagesOption(argc, argv);
  if (!imageFolder.empty()) {
    // Made here, so writeImages may assume the folder exists.
    std::filesystem::create_directories(imageFolder);
    writeImages(imageFolder);
    return 0;
  }

  // Initialize removes the flags it knows. Anything left is reported, and the program exits with 1
  // before any images are made.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A fixed threshold keeps every image-sized buffer fresh memory from the system, so each
  // decoder (and the floor) pays the first touch of its pixels on every iteration alike;
  // glibc's sliding threshold would otherwise recycle some sizes and not others.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Started after the arguments are accepted and stopped only after measure returns, which is
  // after benchmark::Shutdown.
  InitialisePeerLibraries();
  measure([] {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  });
  ShutDownPeerLibraries();
  return 0;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PrintWrittenImage(const std::filesystem::path& path, size_t fileBytes, size_t bitmapBytes) {
  std::printf("%s\t%zu bytes\tbitmap %zu bytes\n", path.c_str(), fileBytes, bitmapBytes);
}

void WriteBenchImage(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t bitmapBytes) {
  WriteFileBytes(path, bytes);
  PrintWrittenImage(path, bytes.size(), bitmapBytes);
}

void MemcpyFloor(benchmark::State& state, size_t bitmapBytes) {
  // The source is filled once, outside the timed loop. Each iteration then gets an uninitialised
  // destination, so the copy pays its first touch.
  const std::vector<uint8_t> pixels(bitmapBytes, 0x5A);
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  // Uses the same unit as SetRate: bitmap bytes per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bitmapBytes));
}

void MeasurePeer(benchmark::State& state, const std::string& peer, const TDecode& decode,
                 const std::vector<uint8_t>& file, size_t bitmapBytes) {
  for (auto _ : state) {
    // A null pixel pointer keeps the untimed copy-out out of the loop. The first refusal ends the
    // benchmark.
    if (!decode(file, nullptr)) {
      state.SkipWithError((peer + " refused the file").c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bitmapBytes));
}

const char* PeerVerdict(bool decoded, bool samePixels) {
  return !decoded ? "REFUSED the file" : samePixels ? "same pixels as ours" : "DIFFERENT pixels from ours";
}

std::vector<uint8_t> BgrRows(const TGraphic& graphic) {
  TBitmap bgr;
  // Converting to 24-bit gives every reader's output one layout. Copying Width*3 bytes per row
  // drops any padding the bitmap adds, so the result compares byte for byte with a peer's packed
  // rows.
  bgr.Assign(graphic);
  bgr.SetPixelFormat(pf24bit);
  std::vector<uint8_t> pixels;
  const size_t rowBytes = static_cast<size_t>(bgr.Width()) * 3;
  for (int row = 0; row < bgr.Height(); ++row) pixels.insert(pixels.end(), bgr.ScanLine(row), bgr.ScanLine(row) + rowBytes);
  return pixels;
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
bool DecodeWithFreeImage(FREE_IMAGE_FORMAT format, int flags, const std::vector<uint8_t>& file,
                         std::vector<uint8_t>* bgr, int* width, int* height) {
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  // FIF_UNKNOWN asks FreeImage to identify the format from the bytes.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFileTypeFromMemory(memory, 0);
  FIBITMAP* dib = FreeImage_LoadFromMemory(format, memory, flags);
  FreeImage_CloseMemory(memory);
  if (dib == nullptr) return false;
  if (bgr != nullptr) {
    // The converted copy is a separate bitmap, unloaded on its own before dib.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
    const unsigned w = FreeImage_GetWidth(rgb);
    const unsigned h = FreeImage_GetHeight(rgb);
    bgr->resize(size_t{w} * h * 3);
    for (unsigned row = 0; row < h; ++row) {
      // FreeImage keeps the bottom row first.
      std::memcpy(bgr->data() + size_t{row} * w * 3, FreeImage_GetScanLine(rgb, static_cast<int>(h - 1 - row)),
                  size_t{w} * 3);
    }
    // Width and height are written only when bgr was requested.
    if (width != nullptr) *width = static_cast<int>(w);
    if (height != nullptr) *height = static_cast<int>(h);
    FreeImage_Unload(rgb);
  }
  FreeImage_Unload(dib);
  return true;
}

TDecode FreeImageDecoder(FREE_IMAGE_FORMAT format, int flags) {
  // Format and flags are captured by value; width and height stay at their null defaults.
  return [format, flags](const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
    return DecodeWithFreeImage(format, flags, file, bgr);
  };
}
#endif

}  // namespace lumra::bench
