// lumra_ppm_bench: decode throughput of our portable map reader next to the peer libraries
// that read portable maps (stb_image: raw grey and pixel maps; FreeImage and libnetpbm: all
// kinds) and the memcpy floor, on generated 4000 x 3000 images, all in the same run.
//
//   lumra_ppm_bench [--benchmark_filter=Ppm] [Google Benchmark flags]
//   lumra_ppm_bench --write-images DIR   writes the generated images into DIR and stops
//
// Every benchmark reports bytes/s of the bitmap our reader decodes the file into, so rates
// compare as pixels per second whatever layout a peer decodes to.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/readers/ppm.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#if LUMRA_BENCH_HAVE_STB
#include <stb_image.h>
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif
#if LUMRA_BENCH_HAVE_NETPBM
#include <netpbm/pam.h>
#include <netpbm/pbm.h>
#endif

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

using Bytes = std::vector<uint8_t>;

// ---- Writing portable maps from the Targa benchmark's synthetic photo ----

enum class TSamples { Bitmap, Grey, Colour };

// The photo's pixels as the file's samples: bits of a bitmap (1 = black), grey levels or
// red, green, blue; top row first, no padding.
Bytes PhotoSamples(const TBitmap& photo, TSamples kind) {
  Bytes samples;
  for (int y = 0; y < photo.Height(); ++y) {
    const uint8_t* bgr = photo.ScanLine(y);
    for (int x = 0; x < photo.Width(); ++x, bgr += 3) {
      const auto grey = static_cast<uint8_t>((77 * bgr[2] + 150 * bgr[1] + 29 * bgr[0]) >> 8);
      if (kind == TSamples::Bitmap) samples.push_back(grey < 128 ? 1 : 0);
      if (kind == TSamples::Grey) samples.push_back(grey);
      if (kind == TSamples::Colour) samples.insert(samples.end(), {bgr[2], bgr[1], bgr[0]});
    }
  }
  return samples;
}

Bytes Header(char kind, int maxValue) {
  std::string text = std::string("P") + kind + "\n" + std::to_string(kImageWidth) + " " + std::to_string(kImageHeight) + "\n";
  if (maxValue > 0) text += std::to_string(maxValue) + "\n";
  return Bytes(text.begin(), text.end());
}

Bytes RawBytes(char kind, const Bytes& samples) {
  Bytes file = Header(kind, 255);
  file.insert(file.end(), samples.begin(), samples.end());
  return file;
}

// Two bytes per sample, most significant first; each 8-bit sample times 257, so that every
// decoder's way of coming back to 8 bits gives the same byte.
Bytes RawWords(const Bytes& samples) {
  Bytes file = Header('6', 65535);
  for (uint8_t sample : samples) file.insert(file.end(), {sample, sample});
  return file;
}

Bytes RawBits(const Bytes& bits) {
  Bytes file = Header('4', 0);
  const size_t rowBytes = (kImageWidth + 7) / 8;
  for (int y = 0; y < kImageHeight; ++y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < kImageWidth; ++x) {
      if (bits[static_cast<size_t>(y) * kImageWidth + static_cast<size_t>(x)] != 0) {
        row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

// Decimal text, samples separated by spaces (FreeImage needs them also between the digits of a
// bitmap), a line per row.
Bytes PlainText(char kind, const Bytes& samples) {
  Bytes file = Header(kind, kind == '1' ? 0 : 255);
  const size_t perRow = samples.size() / kImageHeight;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string number = std::to_string(samples[i]);
    file.insert(file.end(), number.begin(), number.end());
    file.push_back((i + 1) % perRow == 0 ? '\n' : ' ');
  }
  return file;
}

size_t BitmapBytes(TPixelFormat format) { return TBitmap::BytesPerRow(kImageWidth, format) * kImageHeight; }

const char* Extension(const Bytes& file) {
  switch (file[1]) {
    case '1':
    case '4': return ".pbm";
    case '2':
    case '5': return ".pgm";
    default: return ".ppm";
  }
}

std::vector<TBenchImage> MakePortableImages(const std::filesystem::path& folder) {
  TBitmap photo;
  const std::filesystem::path targaFolder = folder / "targa";
  std::filesystem::create_directories(targaFolder);
  for (const auto& image : WriteTargaImages(targaFolder, kImageWidth, kImageHeight)) {
    if (image.Name != "24bit_raw") continue;
    TTargaGraphic targa;
    targa.LoadFromFile(image.Path);
    photo.Assign(targa);
  }
  std::filesystem::remove_all(targaFolder);
  const Bytes colour = PhotoSamples(photo, TSamples::Colour);
  const Bytes grey = PhotoSamples(photo, TSamples::Grey);
  const Bytes bits = PhotoSamples(photo, TSamples::Bitmap);

  std::vector<TBenchImage> images = {
      {"ppm_raw", RawBytes('6', colour), BitmapBytes(pf24bit)},
      {"ppm_raw_16bit", RawWords(colour), BitmapBytes(pf24bit)},
      {"pgm_raw", RawBytes('5', grey), BitmapBytes(pf8bit)},
      {"pbm_raw", RawBits(bits), BitmapBytes(pf1bit)},
      {"ppm_plain", PlainText('3', colour), BitmapBytes(pf24bit)},
      {"pgm_plain", PlainText('2', grey), BitmapBytes(pf8bit)},
      {"pbm_plain", PlainText('1', bits), BitmapBytes(pf1bit)},
  };
  for (TBenchImage& image : images) {
    image.Path = (folder / (image.Name + Extension(image.Bytes))).string();
    std::ofstream out(image.Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + image.Path);
  }
  return images;
}

// ---- Decoders ----

// Pixels as rows of blue, green, red, top row first, from 8-bit samples of 1 or 3 channels.
Bytes ToBgr(const uint8_t* samples, size_t pixelCount, int channels) {
  Bytes bgr(pixelCount * 3);
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* sample = samples + i * static_cast<size_t>(channels);
    bgr[3 * i] = channels == 3 ? sample[2] : sample[0];
    bgr[3 * i + 1] = channels == 3 ? sample[1] : sample[0];
    bgr[3 * i + 2] = sample[0];
  }
  return bgr;
}

// Our pixels as rows of blue, green, red, top row first.
Bytes OurPixels(const TBenchImage& image) {
  return OurBgrRows<TPPMGraphic>(image.Bytes);
}

// A peer library: decodes a whole file and says false when it refuses it; when bgr is given it
// receives the pixels as ToBgr gives them (for checking, not timed).
struct TPeer {
  std::string Name;
  std::function<bool(const TBenchImage& image)> Reads;
  TDecode Decode;
};

bool IsKind(const TBenchImage& image, std::initializer_list<char> kinds) {
  for (char kind : kinds)
    if (image.Bytes[1] == kind) return true;
  return false;
}

#if LUMRA_BENCH_HAVE_STB
bool DecodeWithStb(const Bytes& file, Bytes* bgr) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
  if (pixels == nullptr) return false;
  if (bgr != nullptr) *bgr = ToBgr(pixels, size_t{static_cast<size_t>(width)} * static_cast<size_t>(height), channels);
  stbi_image_free(pixels);
  return true;
}
#endif

#if LUMRA_BENCH_HAVE_NETPBM
struct TCloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<FILE, TCloseFile>;

TFile OpenMemory(const Bytes& file) { return TFile(fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb")); }

// Bitmaps through libnetpbm's packed rows, its fastest way to read them.
bool DecodeBitmapWithNetpbm(const Bytes& file, Bytes* bgr) {
  const TFile in = OpenMemory(file);
  int width = 0, height = 0, format = 0;
  pbm_readpbminit(in.get(), &width, &height, &format);
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const auto packed = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) pbm_readpbmrow_packed(in.get(), packed.get() + rowBytes * static_cast<size_t>(row), width, format);
  if (bgr != nullptr) {
    Bytes grey;
    for (int y = 0; y < height; ++y) {
      const uint8_t* bits = packed.get() + rowBytes * static_cast<size_t>(y);
      for (int x = 0; x < width; ++x) grey.push_back(((bits[x / 8] << (x % 8)) & 0x80) != 0 ? 0 : 255);
    }
    *bgr = ToBgr(grey.data(), grey.size(), 1);
  }
  return true;
}

// Grey and pixel maps through its general reader, row by row, into 8-bit samples.
bool DecodeWithNetpbm(const Bytes& file, Bytes* bgr) {
  if (file[1] == '1' || file[1] == '4') return DecodeBitmapWithNetpbm(file, bgr);
  const TFile in = OpenMemory(file);
  struct pam pam;
  pnm_readpaminit(in.get(), &pam, PAM_STRUCT_SIZE(tuple_type));
  const size_t width = static_cast<size_t>(pam.width), depth = pam.depth;
  const auto samples = std::make_unique_for_overwrite<uint8_t[]>(width * static_cast<size_t>(pam.height) * depth);
  tuple* row = pnm_allocpamrow(&pam);
  uint8_t* out = samples.get();
  for (int y = 0; y < pam.height; ++y) {
    pnm_readpamrow(&pam, row);
    for (size_t x = 0; x < width; ++x)
      for (size_t d = 0; d < depth; ++d) *out++ = static_cast<uint8_t>(row[x][d] * 255 / pam.maxval);
  }
  pnm_freepamrow(row);
  if (bgr != nullptr) *bgr = ToBgr(samples.get(), width * static_cast<size_t>(pam.height), static_cast<int>(depth));
  return true;
}
#endif

std::vector<TPeer> Peers() {
  std::vector<TPeer> peers;
#if LUMRA_BENCH_HAVE_STB
  peers.push_back({"stb_image", [](const TBenchImage& image) { return IsKind(image, {'5', '6'}); }, DecodeWithStb});
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
  // FreeImage tells the kind from the bytes, as it does for a file of unknown kind.
  peers.push_back({"FreeImage", [](const TBenchImage&) { return true; }, FreeImageDecoder(FIF_UNKNOWN)});
#endif
#if LUMRA_BENCH_HAVE_NETPBM
  peers.push_back({"libnetpbm", [](const TBenchImage&) { return true; }, DecodeWithNetpbm});
#endif
  return peers;
}

// ---- Benchmarks ----

// A peer that decoded something else would not be doing the same work.
void CheckPeersAgree(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  for (const auto& image : images) {
    const Bytes ours = OurPixels(image);
    for (const auto& peer : peers) {
      if (!peer.Reads(image)) continue;
      Bytes theirs;
      const bool decoded = peer.Decode(image.Bytes, &theirs);
      std::fprintf(stderr, "%-15s %-10s %s\n", image.Name.c_str(), peer.Name.c_str(),
                   PeerVerdict(decoded, theirs == ours));
    }
  }
}

void RegisterAll(const std::vector<TBenchImage>& images, const std::vector<TPeer>& peers) {
  RegisterReaderBenches<TPPMGraphic>({"Ppm", "lumra_memory", "lumra_file"}, images,
                                     [&peers](const std::string& prefix, const TBenchImage& image) {
                                       for (const auto& peer : peers) {
                                         if (!peer.Reads(image)) continue;
                                         RegisterBench(prefix + peer.Name, image,
                                                       [decoder = &peer](auto& state, const TBenchImage& file) {
                                                         MeasurePeer(state, decoder->Name, decoder->Decode,
                                                                     file.Bytes, file.BitmapBytes);
                                                       });
                                       }
                                     });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(
      argc, argv,
      [](const std::filesystem::path& folder) {
        for (const auto& image : MakePortableImages(folder)) {
          PrintWrittenImage(image.Path, image.Bytes.size(), image.BitmapBytes);
        }
      },
      [](const auto& runBenchmarks) {
#if LUMRA_BENCH_HAVE_NETPBM
        pm_init("lumra_ppm_bench", 0);
#endif
        TTempFolder folder;
        const auto images = MakePortableImages(folder.Path());
        const auto peers = Peers();
        if (peers.empty()) std::fprintf(stderr, "no peer library was found at build time; measuring ours alone\n");
        CheckPeersAgree(images, peers);
        RegisterAll(images, peers);
        runBenchmarks();
      });
}
