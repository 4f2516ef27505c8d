// lumra_peak_rss: decodes one file through the format registry and prints the process's peak
// resident memory next to the size of the decoded bitmap.
//
//   lumra_peak_rss FILE
//
// The peak includes the program itself (its baseline is printed too), so the ratio is what a
// whole process pays to hold one decoded image.

#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"

namespace {

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

const lumra::TBitmap* DecodedBitmap(const lumra::TGraphic& graphic) {
  if (const auto* bitmap = dynamic_cast<const lumra::TBitmap*>(&graphic)) return bitmap;
  if (const auto* jpeg = dynamic_cast<const lumra::TJPEGImage*>(&graphic)) return &jpeg->Bitmap();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumra_peak_rss FILE\n");
    return 2;
  }
  try {
    lumra::StartFormatLibrary();
    const double baseline = PeakResidentMiB();
    lumra::TPicture picture;
    picture.LoadFromFile(argv[1]);
    const double peak = PeakResidentMiB();
    const lumra::TBitmap* bitmap = DecodedBitmap(*picture.Graphic());
    if (bitmap == nullptr) throw lumra::Exception("this graphic holds no bitmap to measure");
    const double bitmapMiB = static_cast<double>(bitmap->RowStride()) * bitmap->Height() / (1024.0 * 1024.0);
    std::printf("file %s\nbitmap %.1f MiB\npeak RSS %.1f MiB (baseline before loading %.1f MiB)\npeak / bitmap %.3f\n",
                argv[1], bitmapMiB, peak, baseline, peak / bitmapMiB);
    lumra::StopFormatLibrary();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumra_peak_rss: %s\n", error.what());
    return 1;
  }
}
