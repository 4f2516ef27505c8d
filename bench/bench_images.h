// The generated test images of the benchmarks: how every benchmark describes an image, and a
// synthetic photo in the Targa variants a viewer meets, written once into a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumra::bench {

// One generated image; a benchmark that needs more of it (a palette file beside it, the parts
// its floors time) derives from this.
struct TBenchImage {
  std::string Name;  // e.g. "24bit_raw": the middle part of its rows' names
  std::vector<uint8_t> Bytes;
  size_t BitmapBytes = 0;  // size of the bitmap our reader decodes it into
  std::string Path = {};   // the same bytes in a file, for the benchmarks that open it
};

// 24-bit uncompressed (bottom-up, built by hand since our writer always packs), 24-bit and
// 32-bit run-length and 8-bit colour-mapped run-length (written with our Targa writer).
std::vector<TBenchImage> WriteTargaImages(const std::filesystem::path& folder, int width, int height);

// A temporary folder removed with its files.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumra::bench
