// What every reader benchmark program shares: the run around Google Benchmark (with the
// "--write-images DIR" option), the rate every benchmark reports, the memcpy floor, timing a
// peer library and registering our reader's rows for every image. Each program makes its own
// images and names its peers.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "platform/graphic.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {

// Writes the generated images into the folder (already made), naming each on standard output.
using TWriteImages = std::function<void(const std::filesystem::path& folder)>;
// Makes the images, checks the peers, registers the benchmarks and calls runBenchmarks while
// the images still live.
using TMeasure = std::function<void(const std::function<void()>& runBenchmarks)>;

// The whole main(): "--write-images DIR" (or "--write-images=DIR") writes the images and
// stops; otherwise the Google Benchmark flags are read and the benchmarks run.
int RunBenchProgram(int argc, char** argv, const TWriteImages& writeImages, const TMeasure& measure);

// The usual program: images made in memory (makeImages()) and written as "<name><extension>";
// registerAll(images) checks the peers and registers the benchmarks.
template <typename TMakeImages, typename TRegisterAll>
int RunBenchProgram(int argc, char** argv, const std::string& extension, TMakeImages makeImages,
                    TRegisterAll registerAll);

// The same for programs that also time reading from a file: each image's Path is set to its
// file, written into DIR for "--write-images" and into a temporary folder for the run.
template <typename TMakeImages, typename TRegisterAll>
int RunBenchProgramWithFiles(int argc, char** argv, const std::string& extension, TMakeImages makeImages,
                             TRegisterAll registerAll);

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The line naming a written image: path, file size and the size of the bitmap it decodes to.
void PrintWrittenImage(const std::filesystem::path& path, size_t fileBytes, size_t bitmapBytes);
// Writes the file and prints its line.
void WriteBenchImage(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t bitmapBytes);

// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.
template <typename TImage>
void SetRate(benchmark::State& state, const TImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

// Registers `name` timing measure(state, image); the image must outlive the run.
template <typename TImage, typename TMeasureImage>
void RegisterBench(const std::string& name, const TImage& image, TMeasureImage measure) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [file = &image, measure](benchmark::State& state) { measure(state, *file); });
}

// Times our reader decoding the image's bytes from memory.
template <typename TReader, typename TImage>
void OursFromMemory(benchmark::State& state, const TImage& image) {
  TMemoryStream stream(image.Bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    TReader graphic;
    graphic.LoadFromStream(stream);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

// Times our reader opening the image's file, as the viewer does.
template <typename TReader, typename TImage>
void OursFromFile(benchmark::State& state, const TImage& image) {
  for (auto _ : state) {
    TReader graphic;
    graphic.LoadFromFile(image.Path);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

// The least any decoder does: fill fresh memory of the bitmap's size (first touch included).
void MemcpyFloor(benchmark::State& state, size_t bitmapBytes);

template <typename TImage>
void RegisterMemcpyFloor(const std::string& prefix, const TImage& image) {
  benchmark::RegisterBenchmark((prefix + "memcpy_floor").c_str(),
                               [bytes = image.BitmapBytes](benchmark::State& state) { MemcpyFloor(state, bytes); });
}

// The names of our reader's rows, "<Format>/<image name>/<row>", and which of them a program has.
struct TReaderRows {
  std::string Format;                 // e.g. "Pcx"
  std::string FromMemory = "lumra";   // our reader on the bytes in memory
  std::string FromFile = "";          // our reader opening the image's file; empty: not timed
  bool MemcpyFloor = true;            // false where a program places its floors itself
};

// For each image, in this order: our reader from memory, from the image's file, what
// registerOthers(prefix, image) adds (the peers, a format's own floors) and the memcpy floor.
template <typename TReader, typename TImage, typename TRegisterOthers>
void RegisterReaderBenches(const TReaderRows& rows, const std::vector<TImage>& images,
                           TRegisterOthers registerOthers) {
  for (const TImage& image : images) {
    const std::string prefix = rows.Format + "/" + image.Name + "/";
    RegisterBench(prefix + rows.FromMemory, image, OursFromMemory<TReader, TImage>);
    if (!rows.FromFile.empty()) RegisterBench(prefix + rows.FromFile, image, OursFromFile<TReader, TImage>);
    registerOthers(prefix, image);
    if (rows.MemcpyFloor) RegisterMemcpyFloor(prefix, image);
  }
}

template <typename TReader, typename TImage>
void RegisterReaderBenches(const TReaderRows& rows, const std::vector<TImage>& images) {
  RegisterReaderBenches<TReader>(rows, images, [](const std::string&, const TImage&) {});
}

// Decodes a whole file; false when the decoder refuses it. When pixels is given it receives
// them (for checking, not timed).
using TDecode = std::function<bool(const std::vector<uint8_t>& file, std::vector<uint8_t>* pixels)>;

// Times a peer decoding the file; the benchmark stops with an error when the peer refuses it.
void MeasurePeer(benchmark::State& state, const std::string& peer, const TDecode& decode,
                 const std::vector<uint8_t>& file, size_t bitmapBytes);

// Registers "<prefix><peer>" timing the peer on the image's bytes.
template <typename TImage>
void RegisterPeer(const std::string& prefix, const std::string& peer, const TDecode& decode, const TImage& image) {
  benchmark::RegisterBenchmark((prefix + peer).c_str(), [peer, decode, file = &image](benchmark::State& state) {
    MeasurePeer(state, peer, decode, file->Bytes, file->BitmapBytes);
  });
}

// What a peer made of a file next to ours, for the agreement lines printed before the run.
const char* PeerVerdict(bool decoded, bool samePixels);

// The graphic's pixels as rows of blue, green, red, top row first.
std::vector<uint8_t> BgrRows(const TGraphic& graphic);

#if LUMRA_BENCH_HAVE_FREEIMAGE
// Decodes with FreeImage (FIF_UNKNOWN: the format the bytes show); when bgr is given it
// receives rows of blue, green, red, top row first, and width and height (when given) the size.
bool DecodeWithFreeImage(FREE_IMAGE_FORMAT format, int flags, const std::vector<uint8_t>& file,
                         std::vector<uint8_t>* bgr, int* width = nullptr, int* height = nullptr);

// FreeImage reading one format, as a peer.
TDecode FreeImageDecoder(FREE_IMAGE_FORMAT format, int flags = 0);
#endif

// Our reader's pixels for the file, as rows of blue, green, red, top row first.
template <typename TReader>
std::vector<uint8_t> OurBgrRows(const std::vector<uint8_t>& file) {
  TMemoryStream stream(file);
  TReader graphic;
  graphic.LoadFromStream(stream);
  return BgrRows(graphic);
}

#if LUMRA_BENCH_HAVE_FREEIMAGE
// For each image, whether FreeImage (the only peer of several formats) decodes the same pixels
// as ours; a peer that decoded something else would not be doing the same work.
template <typename TReader, typename TImage>
void CheckFreeImageAgrees(const std::vector<TImage>& images, FREE_IMAGE_FORMAT format, int nameWidth) {
  for (const auto& image : images) {
    std::vector<uint8_t> theirs;
    const bool decoded = DecodeWithFreeImage(format, 0, image.Bytes, &theirs);
    std::fprintf(stderr, "%-*s FreeImage  %s\n", nameWidth, image.Name.c_str(),
                 PeerVerdict(decoded, decoded && theirs == OurBgrRows<TReader>(image.Bytes)));
  }
}
#else
inline void ReportFreeImageMissing() {
  std::fprintf(stderr, "FreeImage was not found at build time; measuring ours alone\n");
}
#endif

template <typename TMakeImages, typename TRegisterAll>
int RunBenchProgram(int argc, char** argv, const std::string& extension, TMakeImages makeImages,
                    TRegisterAll registerAll) {
  return RunBenchProgram(
      argc, argv,
      [&](const std::filesystem::path& folder) {
        for (const auto& image : makeImages()) {
          WriteBenchImage(folder / (image.Name + extension), image.Bytes, image.BitmapBytes);
        }
      },
      [&](const std::function<void()>& runBenchmarks) {
        const auto images = makeImages();
        registerAll(images);
        runBenchmarks();
      });
}

// Writes every image as "<folder>/<name><extension>" and sets its Path to that file.
template <typename TImage>
void WriteImageFiles(std::vector<TImage>& images, const std::filesystem::path& folder, const std::string& extension) {
  for (auto& image : images) {
    image.Path = (folder / (image.Name + extension)).string();
    WriteFileBytes(image.Path, image.Bytes);
  }
}

template <typename TMakeImages, typename TRegisterAll>
int RunBenchProgramWithFiles(int argc, char** argv, const std::string& extension, TMakeImages makeImages,
                             TRegisterAll registerAll) {
  return RunBenchProgram(
      argc, argv,
      [&](const std::filesystem::path& folder) {
        auto images = makeImages();
        WriteImageFiles(images, folder, extension);
        for (const auto& image : images) PrintWrittenImage(image.Path, image.Bytes.size(), image.BitmapBytes);
      },
      [&](const std::function<void()>& runBenchmarks) {
        auto images = makeImages();
        const TTempFolder folder;  // one per process: made after the images, whose making may use its own
        WriteImageFiles(images, folder.Path(), extension);
        registerAll(images);
        runBenchmarks();
      });
}

}  // namespace lumra::bench
