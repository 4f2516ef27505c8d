// One libFuzzer target for every reader: the first input byte picks a registered extension
// (modulo their count; see fuzz_selectors.h), the rest is the file. A reader that joins the
// format registry is fuzzed as soon as it registers; it only needs seed files under tests/data.
//
// Expected failures are lumra::Exception. Anything else is a finding: a crash, a sanitizer
// report, a leak, another exception type, or a broken contract checked below.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_selectors.h"
#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/graphic.h"
#include "platform/streams.h"

namespace {

// Hostile sizes must be refused quickly instead of being allocated and filled. Kept small:
// a mutated header mostly asks for a huge image of missing data, and each such input costs
// time in proportion to the size allowed, while every reader's size checks run the same.
constexpr size_t kFuzzAllocationLimit = size_t{16} << 20;
// Copying, writing and reloading are checked on images up to this size; larger ones only
// repeat the same loops and slow the search down.
constexpr size_t kUseLimit = size_t{256} << 10;

[[noreturn]] void Finding(const char* what, const char* className) {
  std::fprintf(stderr, "fuzz_picture: %s (%s)\n", what, className);
  std::abort();
}

std::vector<lumra::TGraphicClass>& SelectableClasses() {
  static std::vector<lumra::TGraphicClass> classes;
  return classes;
}

lumra::TGraphicClass ClassForSelector(uint8_t selector) {
  const auto& classes = SelectableClasses();
  return classes.empty() ? nullptr : classes[selector % classes.size()];
}

void CheckSignatureTest(lumra::TGraphicClass imageClass, lumra::TMemoryStream& stream) {
  if (imageClass->CanReadStream == nullptr) return;
  try {
    static_cast<void>(imageClass->CanReadStream(stream));
  } catch (const lumra::Exception&) {
  }
  if (stream.Position() != 0) Finding("the signature test moved the stream", imageClass->ClassName);
}

// What a program does with a loaded graphic: copy it into a bitmap (this touches every row)
// and, for bitmaps, write it again; our own writers' output must load again at the same size.
void UseLoadedGraphic(lumra::TGraphicClass imageClass, lumra::TGraphic& graphic) {
  if (size_t{4} * static_cast<size_t>(graphic.Width()) * static_cast<size_t>(graphic.Height()) > kUseLimit) return;
  lumra::TBitmap copy;
  copy.Assign(graphic);
  auto* bitmap = dynamic_cast<lumra::TBitmap*>(&graphic);
  if (bitmap == nullptr || bitmap->Empty()) return;

  lumra::TMemoryStream written;
  bitmap->SaveToStream(written);
  if (written.Size() == 0) return;  // this class writes nothing
  written.SetPosition(0);
  // Readers without a writer of their own keep the bitmap's, which writes a Windows bitmap.
  const bool windowsBitmap = written.Size() >= 2 && written.Bytes()[0] == 'B' && written.Bytes()[1] == 'M';
  auto reloaded = windowsBitmap ? lumra::ClassOf<lumra::TBitmap>()->Create() : imageClass->Create();
  try {
    reloaded->LoadFromStream(written);
  } catch (const lumra::Exception& error) {
    std::fprintf(stderr, "fuzz_picture: %s\n", error.what());
    Finding("our own output does not load again", imageClass->ClassName);
  }
  if (reloaded->Width() != bitmap->Width() || reloaded->Height() != bitmap->Height()) {
    Finding("our own output loads at another size", imageClass->ClassName);
  }
}

// Files of several images (TIFF pages, GIF frames): the last one loads too, which walks every
// image before it. A count that stops short of a loadable image is a finding.
void LoadLastImage(lumra::TGraphicClass imageClass, lumra::TMemoryStream& stream) {
  auto graphic = imageClass->Create();
  auto* reader = dynamic_cast<lumra::TRasterGraphic*>(graphic.get());
  if (reader == nullptr) return;
  stream.SetPosition(0);
  const uint32_t count = reader->ImageCount(stream);
  if (stream.Position() != 0) Finding("counting the images moved the stream", imageClass->ClassName);
  if (count < 2) return;
  reader->ImageIndex = count - 1;
  try {
    reader->LoadFromStream(stream);
  } catch (const lumra::Exception&) {
    return;
  }
  if (reader->Empty()) return;
  reader->ImageIndex = count;
  stream.SetPosition(0);
  try {
    reader->LoadFromStream(stream);
  } catch (const lumra::Exception&) {
    return;
  }
  Finding("an image past the count loads", imageClass->ClassName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumra::StartFormatLibrary();
  // libFuzzer ends with exit(); the library is stopped first, as every program does.
  std::atexit(lumra::StopFormatLibrary);
  for (const auto* entry : lumra::fuzz::SelectableExtensions()) SelectableClasses().push_back(entry->ClassEntry->ImageClass);
  lumra::TBitmap::SetAllocationLimit(kFuzzAllocationLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const lumra::TGraphicClass imageClass = ClassForSelector(data[0]);
  if (imageClass == nullptr) return 0;

  lumra::TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  CheckSignatureTest(imageClass, stream);

  auto graphic = imageClass->Create();
  try {
    graphic->LoadFromStream(stream);
  } catch (const lumra::Exception&) {
    return 0;
  }
  try {
    UseLoadedGraphic(imageClass, *graphic);
  } catch (const lumra::Exception&) {
  }
  LoadLastImage(imageClass, stream);
  return 0;
}
