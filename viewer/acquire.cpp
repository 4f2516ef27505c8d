// Acquiring an image from a scanner or camera into the pane. The scanned image exists only in
// memory until it is saved, so it is the one image that counts as changed.
#include <string_view>

#include "platform/qt/scanner_ui.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"
#include "viewer/settings.h"

namespace lumra {

static_assert(std::string_view(ScannerSourceKey).starts_with(SettingsKey),
              "the remembered source lives below the settings key");

// The question about an unsaved scan comes before a new one may replace it, and an
// acquisition that brings nothing (cancelled or failed) leaves the image on view as it was.
void TMainForm::Aquire1Click() {
  checkSaveState();
  TAcquiredImages images = TWAIN_AcquireNative(this);
  if (images.empty()) return;
  CancelLoading();  // the scan came last: a file still being decoded must not replace it
  ImageChanged = true;
  // Only the first image is shown, in the display's pixel format as drawing it would make it.
  Image1->TakePicture(*images.front());
  Image1->Bitmap().SetPixelFormat(pfDevice);
  Image1->PictureChanged();
  images.clear();
  DetachImageFromPane();
  LayoutImage();
  Image1->show();
}

}  // namespace lumra
