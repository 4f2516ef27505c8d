// lumra_orientation_bench: standing a 4000 x 3000 camera picture upright (every JPEG with an
// EXIF orientation takes this pass before it is shown) next to copies of the same bitmap: the
// harness's memcpy floor (fresh memory, first touch included), TBitmap::Assign (a fresh store
// from the bitmap's own allocator and one memcpy) and one memcpy into memory already touched.
//
//   lumra_orientation_bench [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_harness.h"
#include "platform/bitmap.h"
#include "platform/bitmap_orientation.h"

namespace lumra::bench {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

void Fill(TBitmap& bitmap, TPixelFormat format) {
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < bitmap.RowStride(); ++i) row[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y));
  }
}

void Orient(benchmark::State& state, TPixelFormat format, int orientation) {
  TBitmap bitmap;
  Fill(bitmap, format);
  const size_t bytes = bitmap.RowStride() * static_cast<size_t>(kHeight);
  for (auto _ : state) {
    OrientBitmap(bitmap, orientation);  // each pass turns the last one's result: the same work
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The same bitmap copied as TBitmap::Assign copies it: a fresh store from the same allocator,
// filled with one memcpy.
void AssignFloor(benchmark::State& state, TPixelFormat format) {
  TBitmap bitmap;
  Fill(bitmap, format);
  for (auto _ : state) {
    TBitmap copy;
    copy.Assign(bitmap);
    benchmark::DoNotOptimize(copy.ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bitmap.RowStride()) * kHeight);
}

// One memcpy into memory already touched: no allocation, no page faults.
void WarmMemcpy(benchmark::State& state, TPixelFormat format) {
  TBitmap bitmap, target;
  Fill(bitmap, format);
  Fill(target, format);
  const size_t bytes = bitmap.RowStride() * static_cast<size_t>(kHeight);
  for (auto _ : state) {
    std::memcpy(target.ScanLine(0), bitmap.ScanLine(0), bytes);
    benchmark::DoNotOptimize(target.ScanLine(0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void RegisterAll() {
  struct Format {
    const char* name;
    TPixelFormat format;
  };
  for (const Format& f : {Format{"24bit", pf24bit}, Format{"32bit", pf32bit}, Format{"8bit", pf8bit}}) {
    const std::string prefix = std::string("Orient/") + f.name + "/";
    for (int orientation : {2, 3, 4, 5, 6, 7, 8}) {
      benchmark::RegisterBenchmark((prefix + std::to_string(orientation)).c_str(),
                                   [format = f.format, orientation](benchmark::State& state) {
                                     Orient(state, format, orientation);
                                   })
          ->Unit(benchmark::kMillisecond);
    }
    const size_t bytes = TBitmap::BytesPerRow(kWidth, f.format) * kHeight;
    benchmark::RegisterBenchmark((prefix + "memcpy_floor").c_str(),
                                 [bytes](benchmark::State& state) { MemcpyFloor(state, bytes); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "assign_floor").c_str(),
                                 [format = f.format](benchmark::State& state) { AssignFloor(state, format); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "memcpy_warm").c_str(),
                                 [format = f.format](benchmark::State& state) { WarmMemcpy(state, format); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumra::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
