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

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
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

struct TCutImage : TBenchImage {
  std::vector<uint8_t> PaletteFile;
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
  return {{{"8bit_photo_rle", EncodeCut(photo), BitmapBytes(photo)}, EncodePaletteFile(EffectivePalette(photo))},
          {{"8bit_noise_rle", EncodeCut(noise), BitmapBytes(noise)}, EncodePaletteFile(EffectivePalette(noise))}};
}

// ---- Benchmarks ----

// Checks the peer first: one that decoded something else would not be doing the same work.
void RegisterAll(const std::vector<TCutImage>& images) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  CheckFreeImageAgrees<TCUTGraphic>(images, FIF_CUT, 16);
#else
  ReportFreeImageMissing();
#endif
  RegisterReaderBenches<TCUTGraphic>({"Cut"}, images,
                                     []([[maybe_unused]] const std::string& prefix,
                                        [[maybe_unused]] const TCutImage& image) {
#if LUMRA_BENCH_HAVE_FREEIMAGE
                                       RegisterPeer(prefix, "FreeImage", FreeImageDecoder(FIF_CUT), image);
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
        for (const auto& image : MakeCutImages()) {
          const auto path = folder / (image.Name + ".cut");
          WriteFileBytes(std::filesystem::path(path).replace_extension(".pal"), image.PaletteFile);
          WriteBenchImage(path, image.Bytes, image.BitmapBytes);
        }
      },
      [](const auto& runBenchmarks) {
        const auto images = MakeCutImages();
        RegisterAll(images);
        runBenchmarks();
      });
}
