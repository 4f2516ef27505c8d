// lumra_jxl_bench: decode throughput of our JPEG XL reader next to libjxl's own decode into a
// plain buffer (the floor for any wrapper of the library), on generated 2000 x 1500 images
// encoded here with libjxl, all in the same run. Both use two worker threads.
//
//   lumra_jxl_bench [--benchmark_filter=Jxl] [Google Benchmark flags]
//   lumra_jxl_bench --write-images DIR   writes the generated images into DIR and stops
//
// Rows per image: "lumra" (our reader), "libjxl_buffer" (the floor: pixels as libjxl lays them
// out, R, G, B(, A)), "libjxl_buffer_convert" (the other way to wrap it: the floor, then each
// row converted into a bitmap) and the memcpy floor. Every benchmark reports bytes/s of the
// bitmap our reader decodes the file into.

#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_images.h"
#include "imaging/raster_color.h"
#include "imaging/readers/jxl.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 2000;
constexpr int kImageHeight = 1500;
constexpr size_t kThreads = 2;

// Gradients with slow waves above, the same with noise below, and a soft alpha ramp.
std::vector<uint8_t> PhotoPixels(uint32_t channels) {
  std::vector<uint8_t> pixels(size_t{kImageWidth} * kImageHeight * channels);
  uint32_t noise = 12345;
  uint8_t* p = pixels.data();
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x, p += channels) {
      noise = noise * 1664525u + 1013904223u;
      const int jitter = y >= kImageHeight / 2 ? static_cast<int>(noise >> 29) - 3 : 0;
      const int base = x * 200 / kImageWidth + static_cast<int>(40 * std::sin(x * 0.004));
      const int shade = y * 160 / kImageHeight;
      const auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(base + 30 - shade / 4 + jitter);
      p[1] = clamp(60 + base / 2 + shade / 3 + jitter);
      p[2] = clamp(255 - shade - base / 3 + jitter);
      if (channels == 4) p[3] = clamp(255 - x * 64 / kImageWidth);
    }
  }
  return pixels;
}

// libjxl's encoder at effort 5; distance 0 is lossless.
std::vector<uint8_t> Encode(uint32_t channels, float distance) {
  const std::vector<uint8_t> pixels = PhotoPixels(channels);
  auto encoder = JxlEncoderMake(nullptr);
  auto runner = JxlResizableParallelRunnerMake(nullptr);
  JxlResizableParallelRunnerSetThreads(runner.get(), kThreads);
  JxlEncoderSetParallelRunner(encoder.get(), JxlResizableParallelRunner, runner.get());
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = kImageWidth;
  info.ysize = kImageHeight;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = channels == 4 ? 1 : 0;
  info.alpha_bits = channels == 4 ? 8 : 0;
  info.uses_original_profile = distance == 0 ? JXL_TRUE : JXL_FALSE;
  JxlEncoderSetBasicInfo(encoder.get(), &info);
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderSetColorEncoding(encoder.get(), &srgb);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 5);
  if (distance == 0) {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  } else {
    JxlEncoderSetFrameDistance(settings, distance);
  }
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size());
  JxlEncoderCloseInput(encoder.get());
  std::vector<uint8_t> file(1 << 20);
  size_t used = 0;
  for (;;) {
    uint8_t* next = file.data() + used;
    size_t room = file.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &room);
    used = static_cast<size_t>(next - file.data());
    if (status != JXL_ENC_NEED_MORE_OUTPUT) break;
    file.resize(file.size() * 2);
  }
  file.resize(used);
  return file;
}

std::vector<TBenchImage> MakeJxlImages() {
  const size_t pixels = size_t{kImageWidth} * kImageHeight;
  const size_t rgbBytes = TBitmap::BytesPerRow(kImageWidth, pf24bit) * kImageHeight;
  return {
      {"rgb_lossy", Encode(3, 1.0f), rgbBytes},
      {"rgba_lossy", Encode(4, 1.0f), pixels * 4},
      {"rgb_lossless", Encode(3, 0.0f), rgbBytes},
  };
}

// libjxl's decode of the first frame into a buffer of rows of `channels` bytes a pixel; when
// convert is given, each row then goes through it into a bitmap, as a wrapper without the
// callback would do.
bool DecodeToBuffer(const std::vector<uint8_t>& file, uint32_t channels, std::vector<uint8_t>& buffer,
                    TBitmap* bitmap, TColorManager* convert) {
  auto decoder = JxlDecoderMake(nullptr);
  auto runner = JxlResizableParallelRunnerMake(nullptr);
  JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get());
  JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder.get(), file.data(), file.size());
  JxlDecoderCloseInput(decoder.get());
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlBasicInfo info{};
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        JxlDecoderGetBasicInfo(decoder.get(), &info);
        JxlResizableParallelRunnerSetThreads(runner.get(), kThreads);
        buffer.resize(size_t{info.xsize} * info.ysize * channels);
        if (bitmap) bitmap->SetSize(static_cast<int>(info.xsize), static_cast<int>(info.ysize));
        break;
      case JXL_DEC_COLOR_ENCODING:
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, buffer.data(), buffer.size()) != JXL_DEC_SUCCESS) {
          return false;
        }
        break;
      case JXL_DEC_FULL_IMAGE:
        if (bitmap) {
          const size_t rowBytes = size_t{info.xsize} * channels;
          for (int y = 0; y < bitmap->Height(); ++y) {
            convert->ConvertRow({buffer.data() + y * rowBytes}, bitmap->ScanLine(y), info.xsize, 0xFF);
          }
        }
        return true;
      default:
        return false;
    }
  }
}

uint32_t ChannelsOf(const TBenchImage& image) { return image.Name.rfind("rgba", 0) == 0 ? 4 : 3; }

void LibjxlBuffer(benchmark::State& state, const TBenchImage& image) {
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    std::vector<uint8_t>().swap(buffer);  // fresh memory each time, as a new bitmap has
    if (!DecodeToBuffer(image.Bytes, ChannelsOf(image), buffer, nullptr, nullptr)) {
      state.SkipWithError("libjxl refused the file");
      return;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  SetRate(state, image);
}

void LibjxlBufferConvert(benchmark::State& state, const TBenchImage& image) {
  const uint32_t channels = ChannelsOf(image);
  TColorManager convert;
  convert.Configure(channels == 4 ? TRowFormat{.SourceScheme = psRGBAlpha, .SourceSampleCount = 4,
                                               .TargetScheme = psBGRAlpha, .TargetSampleCount = 4}
                                  : TRowFormat{});
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(channels == 4 ? pf32bit : pf24bit);
    std::vector<uint8_t>().swap(buffer);
    if (!DecodeToBuffer(image.Bytes, channels, buffer, &bitmap, &convert)) {
      state.SkipWithError("libjxl refused the file");
      return;
    }
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  SetRate(state, image);
}

// Our reader must give libjxl's own pixels, in the bitmap's order.
void CheckSamePixels(const std::vector<TBenchImage>& images) {
  for (const TBenchImage& image : images) {
    const uint32_t channels = ChannelsOf(image);
    std::vector<uint8_t> theirs;
    const bool decoded = DecodeToBuffer(image.Bytes, channels, theirs, nullptr, nullptr);
    TMemoryStream stream(image.Bytes);
    TJXLGraphic ours;
    ours.LoadFromStream(stream);
    bool same = decoded;
    for (int y = 0; same && y < ours.Height(); ++y) {
      const uint8_t* row = ours.ScanLine(y);
      const uint8_t* their = theirs.data() + size_t(y) * kImageWidth * channels;
      for (int x = 0; same && x < kImageWidth; ++x) {
        const uint8_t* a = row + x * channels;
        const uint8_t* b = their + x * channels;
        same = a[0] == b[2] && a[1] == b[1] && a[2] == b[0] && (channels == 3 || a[3] == b[3]);
      }
    }
    std::fprintf(stderr, "%-13s %8zu bytes  libjxl  %s\n", image.Name.c_str(), image.Bytes.size(),
                 PeerVerdict(decoded, same));
  }
}

void RegisterAll(const std::vector<TBenchImage>& images) {
  CheckSamePixels(images);
  RegisterReaderBenches<TJXLGraphic>({"Jxl"}, images, [](const std::string& prefix, const TBenchImage& image) {
    RegisterBench(prefix + "libjxl_buffer", image, LibjxlBuffer);
    RegisterBench(prefix + "libjxl_buffer_convert", image, LibjxlBufferConvert);
  });
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  using namespace lumra::bench;
  return RunBenchProgram(argc, argv, ".jxl", MakeJxlImages, RegisterAll);
}
