#include "viewer/picture_loader.h"

#include "imaging/open_picture.h"
#include "imaging/picture_orientation.h"
#include "platform/color_management.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "platform/streams.h"
#include "viewer/extension_dispatch.h"

namespace lumra {

namespace {

// Raised through a reader to stop a decode nobody waits for any more.
struct TDecodeSuperseded {};

// A reader is a bitmap already and is handed on whole; any other graphic renders itself into
// one here, on the worker, so the window's thread only moves pixels.
std::unique_ptr<TBitmap> BitmapOf(std::unique_ptr<TGraphic> graphic) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get())) {
    graphic.release();
    return std::unique_ptr<TBitmap>(bitmap);
  }
  auto rendered = std::make_unique<TBitmap>();
  rendered->Assign(*graphic);
  return rendered;
}

// A reader's progress events as percentages.
TProgressEvent ProgressEvent(const TDecodeProgress& progress) {
  if (!progress) return {};
  return [progress](TObject&, TProgressStage stage, uint8_t percentDone, bool, const TRect&, const std::string&) {
    if (stage == psRunning) progress(percentDone);
  };
}

void LoadFromFileStream(const std::string& fileName, TGraphic& graphic) {
  TFileStream stream(fileName, fmOpenRead);
  graphic.LoadFromStream(stream);
}

TLoadedPicture Loaded(std::unique_ptr<TBitmap> bitmap, std::vector<uint8_t> iccProfile = {}) {
  TLoadedPicture picture;
  picture.Outcome = TLoadedPicture::loLoaded;
  picture.Bitmap = std::move(bitmap);
  picture.IccProfile = std::move(iccProfile);
  return picture;
}

TLoadedPicture ByExtension(const std::string& fileName, uint32_t imageIndex, const TDecodeProgress& progress) {
  const std::string extension = LowerExtension(fileName);
  switch (LoaderForExtension(extension)) {
    case ilJpeg: {
      TJPEGImage jpeg;
      jpeg.OnProgress = ProgressEvent(progress);
      LoadFromFileStream(fileName, jpeg);
      StandUpright(jpeg);
      auto bitmap = std::make_unique<TBitmap>();
      jpeg.MoveBitmapTo(*bitmap);
      return Loaded(std::move(bitmap), jpeg.IccProfile());
    }
    case ilBitmap: {
      auto bitmap = std::make_unique<TBitmap>();
      LoadFromFileStream(fileName, *bitmap);
      return Loaded(std::move(bitmap));
    }
    case ilReader: break;
  }
  const TReaderRow* row = FindReaderRow(extension);
  if (row == nullptr) {
    TFileStream exists(fileName, fmOpenRead);  // a missing file is a bad file, whatever its name
    TLoadedPicture unlisted;
    unlisted.Outcome = TLoadedPicture::loUnlisted;
    return unlisted;
  }
  std::unique_ptr<TGraphic> graphic = OpenPictureAs(fileName, row->RegistryExt, imageIndex, ProgressEvent(progress));
  StandUpright(*graphic);
  std::vector<uint8_t> iccProfile = graphic->IccProfile();
  return Loaded(BitmapOf(std::move(graphic)), std::move(iccProfile));
}

TLoadedPicture ByPictureRegistry(const std::string& fileName, const TDecodeProgress& progress) {
  TPicture picture;
  picture.OnProgress = ProgressEvent(progress);
  picture.LoadFromFile(fileName);
  TGraphic* held = picture.Graphic();
  if (held == nullptr) return {};
  StandUpright(*held);
  std::vector<uint8_t> iccProfile = held->IccProfile();
  auto bitmap = std::make_unique<TBitmap>();
  if (auto* asBitmap = dynamic_cast<TBitmap*>(held))
    bitmap->TakeImage(*asBitmap);  // the holder goes with this function: its pixels need no copy
  else
    bitmap->Assign(*held);
  return Loaded(std::move(bitmap), std::move(iccProfile));
}

// Warnings the load raised travel with the result; a failure keeps none of them, as the
// bad-file message says all there is to say.
TLoadedPicture Guarded(const std::function<TLoadedPicture()>& decode) {
  TWarningCapture warnings;
  TLoadedPicture picture;
  try {
    picture = decode();
  } catch (...) {
    return {};
  }
  picture.Warnings = std::move(warnings.Warnings);
  return picture;
}

}  // namespace

void ConvertToScreenColors(TLoadedPicture& picture) {
  if (picture.Bitmap && ConvertToSRGB(*picture.Bitmap, picture.IccProfile)) picture.IccProfile.clear();
}

TLoadedPicture DecodeByExtension(const std::string& fileName, uint32_t imageIndex, const TDecodeProgress& progress) {
  return Guarded([&] { return ByExtension(fileName, imageIndex, progress); });
}

TLoadedPicture DecodeByPictureRegistry(const std::string& fileName, const TDecodeProgress& progress) {
  return Guarded([&] { return ByPictureRegistry(fileName, progress); });
}

// ---- The loader ----

TPictureLoader::TPictureLoader(QObject* parent) : QObject(parent) {}

// The worker is joined before this object goes; a result it posted and that is still queued
// goes with the object, unseen.
TPictureLoader::~TPictureLoader() { worker_.WaitIdle(); }

void TPictureLoader::Start(const std::string& fileName, TPictureDecode decode, TDone done) {
  const uint64_t generation = ++generation_;
  pending_ = true;
  percentDone_ = -1;
  worker_.Post([this, generation, fileName, decode = std::move(decode), done = std::move(done),
                manageColors = ManageColors] {
    const TDecodeProgress progress = [this, generation](uint8_t percentDone) { Report(generation, percentDone); };
    auto picture = std::make_shared<TLoadedPicture>(decode(fileName, progress));
    if (manageColors) ConvertToScreenColors(*picture);
    QMetaObject::invokeMethod(
        this, [this, generation, picture, done] { Deliver(generation, *picture, done); }, Qt::QueuedConnection);
  });
}

void TPictureLoader::Cancel() {
  ++generation_;
  pending_ = false;
  worker_.WaitIdle();
}

void TPictureLoader::Report(uint64_t generation, uint8_t percentDone) {
  if (generation != generation_.load()) throw TDecodeSuperseded{};
  percentDone_.store(percentDone, std::memory_order_relaxed);
}

void TPictureLoader::Deliver(uint64_t generation, TLoadedPicture& picture, const TDone& done) {
  if (generation != generation_) return;  // superseded or cancelled
  pending_ = false;
  done(picture);
}

}  // namespace lumra
