/*
 * Builds the synthetic photo the reader benchmarks decode and writes it as Targa files. A
 * fixed-seed generator paints 32-bit rows, so every run gets identical images. One uncompressed
 * file is written by hand and the others through our Targa writer. Each file is read back with the
 * byte size of the bitmap it was written from. TTempFolder gives each instance its own directory
 * and removes it with its contents when destroyed.
 */
#include "bench/bench_images.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "imaging/readers/targa.h"
#include "platform/bitmap.h"

namespace lumra::bench {

namespace {

// Small, fast and the same on every run.
class TNoise {
 public:
  // Xorshift with shifts 13, 7 and 17. A nonzero state never becomes zero, and only the low byte
  // is returned.
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint8_t>(state_);
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Smooth gradients with slow waves, like sky and walls; the lower half carries sensor-like
// noise, like texture. Run-length coding then finds long runs above and few below, as in
// photographs. The fourth byte is a soft alpha ramp.
void PaintPhoto(TBitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  // Computed once per column; the truncated sine stays within about ±40.
  std::vector<int> wave(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) wave[static_cast<size_t>(x)] = static_cast<int>(40 * std::sin(x * 0.004));
  TNoise noise;
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = bitmap.ScanLine(y);
    // Only the lower half gets noise, which breaks up runs there.
    const bool textured = y >= height / 2;
    const int rowShade = y * 160 / height;
    for (int x = 0; x < width; ++x, pixel += 4) {
      // (0..7) - 3 gives -3..4.
      const int jitter = textured ? (noise.Next() & 7) - 3 : 0;
      // Runs from 0 to under 200 across the row, shifted by the wave. It can go below 0 or past
      // 200, so each channel is clamped.
      const int base = x * 200 / width + wave[static_cast<size_t>(x)];
      pixel[0] = Clamp(255 - rowShade - base / 3 + jitter);
      pixel[1] = Clamp(60 + base / 2 + rowShade / 3 + jitter);
      pixel[2] = Clamp(base + 30 - rowShade / 4 + jitter);
      // Goes from 255 at x=0 down to 192 at the right edge. With width 2048 and x=2047,
      // 2047*64/2048 = 63, and 255 - 63 = 192.
      pixel[3] = Clamp(255 - x * 64 / width);
    }
  }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed write throws here; ReadFile does not check its read.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TBenchImage Finish(const std::string& name, const std::filesystem::path& path, const TBitmap& bitmap) {
  // The size comes from the bitmap passed in, so the 8-bit variant reports its own 8-bit rows, not
  // the 32-bit photo's.
  return {name, ReadFile(path), bitmap.RowStride() * static_cast<size_t>(bitmap.Height()), path.string()};
}

TBenchImage WriteWithOurWriter(const std::string& name, const std::filesystem::path& folder, const TBitmap& photo,
                               TPixelFormat format) {
  TTargaGraphic targa;
  targa.Assign(photo);
  // Converted before saving, so the writer emits this depth.
  targa.SetPixelFormat(format);
  const auto path = folder / (name + ".tga");
  targa.SaveToFile(path.string());
  return Finish(name, path, targa);
}

// Uncompressed 24-bit, bottom row first (the format's default orientation).
TBenchImage WriteRaw24(const std::filesystem::path& folder, const TBitmap& photo) {
  TBitmap bitmap;
  bitmap.Assign(photo);
  bitmap.SetPixelFormat(pf24bit);
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  // Width and height are stored as 16-bit little-endian words, so sizes over 65535 do not fit. The
  // last byte stays 0, leaving rows bottom first.
  std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 24, 0};
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Rows are written from last to first to match that orientation.
  for (int row = height - 1; row >= 0; --row) {
    file.insert(file.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + rowBytes);
  }
  const auto path = folder / "24bit_raw.tga";
  WriteFile(path, file);
  return Finish("24bit_raw", path, bitmap);
}

}  // namespace

std::vector<TBenchImage> WriteTargaImages(const std::filesystem::path& folder, int width, int height) {
  TBitmap photo;
  // The format is set before the size, so the pixels are allocated as 32-bit.
  photo.SetPixelFormat(pf32bit);
  photo.SetSize(width, height);
  PaintPhoto(photo);
  // Callers choose among these by Name, not by position.
  return {WriteRaw24(folder, photo), WriteWithOurWriter("24bit_rle", folder, photo, pf24bit),
          WriteWithOurWriter("32bit_rle", folder, photo, pf32bit),
          WriteWithOurWriter("8bit_colormap_rle", folder, photo, pf8bit)};
}

namespace {

// Each folder of the process has its own name: one removed must not take another's files.
std::string NextTempFolderName() {
  // The atomic counter separates folders within one process, and the pid separates processes.
  static std::atomic<unsigned> made{0};
  return "lumra-bench-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

}  // namespace

TTempFolder::TTempFolder() : path_(std::filesystem::temp_directory_path() / NextTempFolderName()) {
  std::filesystem::create_directories(path_);
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lumra::bench
