// lumra_sgi_bench: decode throughput of our SGI reader next to FreeImage's (the peer library
// that reads SGI; stb_image does not) and the memcpy floor, on generated 4000 x 3000 images,
// all in the same run.
//
//   lumra_sgi_bench [--benchmark_filter=Sgi] [Google Benchmark flags]
//   lumra_sgi_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/sgi.h"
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

// ---- Writing SGI files ----

// One channel of the photo (from blue, green, red, alpha pixels), or its grey level.
using TSampleOf = std::function<uint16_t(const uint8_t* bgra)>;

void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

void AppendLong(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

std::vector<uint8_t> HeaderFor(const TBitmap& photo, bool runLength, int sampleBytes, int channels) {
  std::vector<uint8_t> file(512, 0);
  PutWord(file, 0, 474);
  file[2] = runLength ? 1 : 0;
  file[3] = static_cast<uint8_t>(sampleBytes);
  PutWord(file, 4, channels == 1 ? 2 : 3);
  PutWord(file, 6, static_cast<uint16_t>(photo.Width()));
  PutWord(file, 8, static_cast<uint16_t>(photo.Height()));
  PutWord(file, 10, static_cast<uint16_t>(channels));
  PutWord(file, 14, sampleBytes == 1 ? 255 : 65535);  // the largest sample value
  return file;
}

// The samples of one channel row, bottom row first as the format stores them.
std::vector<uint8_t> ChannelRow(const TBitmap& photo, int fileRow, const TSampleOf& sampleOf) {
  std::vector<uint8_t> row(static_cast<size_t>(photo.Width()));
  const uint8_t* bgra = photo.ScanLine(photo.Height() - 1 - fileRow);
  for (int x = 0; x < photo.Width(); ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(sampleOf(bgra + 4 * x));
  return row;
}

// Runs of three or more equal samples become run packets, the rest copy packets; 0 ends the row.
void PackRow(const std::vector<uint8_t>& row, std::vector<uint8_t>& out) {
  const size_t count = row.size();
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 127 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(run), row[i]});
      i += run;
      continue;
    }
    size_t copy = 0;
    while (i + copy < count && copy < 127 &&
           !(i + copy + 2 < count && row[i + copy] == row[i + copy + 1] && row[i + copy] == row[i + copy + 2])) {
      ++copy;
    }
    out.push_back(static_cast<uint8_t>(0x80 | copy));
    out.insert(out.end(), row.data() + i, row.data() + i + copy);
    i += copy;
  }
  out.push_back(0);
}

// 8-bit channels, every row of channel 0, then of channel 1 and so on.
std::vector<uint8_t> EncodeVerbatim(const TBitmap& photo, const std::vector<TSampleOf>& channels) {
  std::vector<uint8_t> file = HeaderFor(photo, false, 1, static_cast<int>(channels.size()));
  for (const TSampleOf& sampleOf : channels) {
    for (int r = 0; r < photo.Height(); ++r) {
      const std::vector<uint8_t> row = ChannelRow(photo, r, sampleOf);
      file.insert(file.end(), row.begin(), row.end());
    }
  }
  return file;
}

// 16-bit channels (each 8-bit sample times 257, big-endian), stored as the verbatim layout.
std::vector<uint8_t> EncodeVerbatim16(const TBitmap& photo, const std::vector<TSampleOf>& channels) {
  std::vector<uint8_t> file = HeaderFor(photo, false, 2, static_cast<int>(channels.size()));
  for (const TSampleOf& sampleOf : channels) {
    for (int r = 0; r < photo.Height(); ++r) {
      for (uint8_t sample : ChannelRow(photo, r, sampleOf)) file.insert(file.end(), {sample, sample});
    }
  }
  return file;
}

// 8-bit channels run-length coded, one channel after the other, with both row tables.
std::vector<uint8_t> EncodeRunLength(const TBitmap& photo, const std::vector<TSampleOf>& channels) {
  std::vector<uint8_t> packets;
  std::vector<uint32_t> starts, lengths;
  const size_t tableBytes = 2 * 4 * channels.size() * static_cast<size_t>(photo.Height());
  for (const TSampleOf& sampleOf : channels) {
    for (int r = 0; r < photo.Height(); ++r) {
      const size_t before = packets.size();
      PackRow(ChannelRow(photo, r, sampleOf), packets);
      starts.push_back(static_cast<uint32_t>(512 + tableBytes + before));
      lengths.push_back(static_cast<uint32_t>(packets.size() - before));
    }
  }
  std::vector<uint8_t> file = HeaderFor(photo, true, 1, static_cast<int>(channels.size()));
  for (uint32_t start : starts) AppendLong(file, start);
  for (uint32_t length : lengths) AppendLong(file, length);
  file.insert(file.end(), packets.begin(), packets.end());
  return file;
}

size_t BitmapBytes(int channels) {
  const TPixelFormat format = channels == 1 ? pf8bit : channels == 3 ? pf24bit : pf32bit;
  return TBitmap::BytesPerRow(kImageWidth, format) * kImageHeight;
}

// The Targa benchmark's synthetic photo with its alpha ramp, re-encoded as SGI files.
std::vector<TBenchImage> MakeSgiImages(const std::filesystem::path& folder) {
  TBitmap photo;
  const std::filesystem::path targaFolder = folder / "targa";
  std::filesystem::create_directories(targaFolder);
  for (const auto& image : WriteTargaImages(targaFolder, kImageWidth, kImageHeight)) {
    if (image.Name != "32bit_rle") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  std::filesystem::remove_all(targaFolder);
  const TSampleOf red = [](const uint8_t* p) { return p[2]; };
  const TSampleOf green = [](const uint8_t* p) { return p[1]; };
  const TSampleOf blue = [](const uint8_t* p) { return p[0]; };
  const TSampleOf alpha = [](const uint8_t* p) { return p[3]; };
  const TSampleOf grey = [](const uint8_t* p) {
    return static_cast<uint16_t>((77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8);
  };

  std::vector<TBenchImage> images = {
      {"24bit_rle", EncodeRunLength(photo, {red, green, blue}), BitmapBytes(3), ""},
      {"24bit_verbatim", EncodeVerbatim(photo, {red, green, blue}), BitmapBytes(3), ""},
      {"32bit_rle", EncodeRunLength(photo, {red, green, blue, alpha}), BitmapBytes(4), ""},
      {"8bit_grey_rle", EncodeRunLength(photo, {grey}), BitmapBytes(1), ""},
      {"48bit_verbatim", EncodeVerbatim16(photo, {red, green, blue}), BitmapBytes(3), ""},
  };
  for (TBenchImage& image : images) {
    image.Path = (folder / (image.Name + ".sgi")).string();
    std::ofstream(image.Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
  }
  return images;
}

// ---- Benchmarks ----

// Checks the peer first: one that decoded something else would not be doing the same work.
void RegisterAll(const std::vector<TBenchImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  CheckFreeImageAgrees<TSGIGraphic>(images, FIF_SGI, 18);
#else
  ReportFreeImageMissing();
#endif
  RegisterReaderBenches<TSGIGraphic>({"Sgi", "lumra_memory", "lumra_file"}, images,
                                     []([[maybe_unused]] const std::string& prefix,
                                        [[maybe_unused]] const TBenchImage& image) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
                                       RegisterPeer(prefix, "FreeImage", FreeImageDecoder(FIF_SGI), image);
#endif
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(
      argc, argv,
      [](const std::filesystem::path& folder) {
        for (const auto& image : MakeSgiImages(folder)) {
          PrintWrittenImage(image.Path, image.Bytes.size(), image.BitmapBytes);
        }
      },
      [](const auto& runBenchmarks) {
        TTempFolder folder;
        const auto images = MakeSgiImages(folder.Path());
        RegisterAll(images);
        runBenchmarks();
      });
}
