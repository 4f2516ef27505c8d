/*
 * Base behaviour shared by graphic classes: file loading and saving go through the stream
 * virtuals, conversions raise EConvertError naming both classes, and Progress forwards to
 * OnProgress when a handler is set.
 */
#include "platform/graphic.h"

#include <algorithm>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace lumra {

namespace {

[[noreturn]] void RaiseCannotAssign(const char* sourceClass, const char* destClass) {
  throw EConvertError(Format("Cannot assign a %s to a %s.", {sourceClass, destClass}));
}

}  // namespace

// The guard puts the position back on return, so a signature test leaves the stream where it found
// it; a short read returns false.
bool StreamStartsWith(TStream& stream, std::initializer_list<uint8_t> signature) {
  StreamPositionGuard keep(stream);
  std::vector<uint8_t> head(signature.size());
  const auto count = static_cast<int64_t>(head.size());
  return stream.Read(head.data(), count) == count && std::equal(signature.begin(), signature.end(), head.begin());
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TAtomicFileStream stream(fileName);
  SaveToStream(stream);
  // Commit runs only once SaveToStream has returned, so an exception while saving skips it.
  stream.Commit();
}

void TGraphic::Assign(const TGraphic& source) { RaiseCannotAssign(source.ClassName(), ClassName()); }

const std::vector<uint8_t>& TGraphic::IccProfile() const {
  // A single static empty vector lets the base return a reference without holding a profile of its
  // own.
  static const std::vector<uint8_t> none;
  return none;
}

void TGraphic::AssignTo(TBitmap& dest) const { RaiseCannotAssign(ClassName(), dest.ClassName()); }

void TGraphic::Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message) {
  if (OnProgress) OnProgress(*this, stage, percentDone, redrawNow, rect, message);
}

}  // namespace lumra
