// Save As: the image on view written as a Windows bitmap, a JPEG or a Targa file, and the
// question about an acquired image, which exists nowhere on disk until it is saved.
#include <QCheckBox>
#include <QSlider>

#include <filesystem>

#include "config/configur.h"
#include "imaging/open_picture.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"

namespace lumra {

namespace {

// The save dialog's filter entries, 1-based as the dialog counts them.
enum TSaveType { stBitmap = 1, stJpeg = 2, stTarga = 3 };

constexpr int kDefaultJpegQuality = 85;

bool FileExists(const std::string& fileName) {
  std::error_code unknown;
  return std::filesystem::exists(std::filesystem::symlink_status(fileName, unknown));
}

}  // namespace

void TMainForm::Save1Click() { SaveCurrent(); }

// Every writer goes through an atomic file: a write that fails half-way leaves the file it
// was to replace as it was.
void TMainForm::SaveCurrent() {
  if (!Dialogs().SaveFileDialog(SaveDialog1)) return;
  const std::string fileName = SaveDialog1.FileName;
  if (FileExists(fileName) && MessageDlg(OverwritePrompt, mtConfirmation, {mbOK, mbCancel}) != mrOk) return;
  // The chosen entry decides the type, whatever the name's extension says.
  switch (SaveDialog1.FilterIndex) {
    case stJpeg: SaveAsJpeg(fileName); break;
    case stTarga: SaveAsTarga(fileName); break;
    case stBitmap:
    default: SaveAsBitmap(fileName); break;
  }
  ImageChanged = false;
}

// Asked once per acquired image: every caller goes on to discard it. A save that fails
// raises, so the caller stops and the image stays.
void TMainForm::checkSaveState() {
  if (!ImageChanged) return;
  if (MessageDlg(SaveChangedPrompt, mtWarning, {mbYes, mbNo}) == mrYes) SaveCurrent();
  ImageChanged = false;
}

void TMainForm::SaveAsBitmap(const std::string& fileName) {
  SaveDialog1.DefaultExt = "bmp";
  Image1->Bitmap().SaveToFile(fileName);
}

// The options are read from the configuration dialog now, even while it is open.
void TMainForm::SaveAsJpeg(const std::string& fileName) {
  SaveDialog1.DefaultExt = "jpg";
  TJPEGImage jpeg;
  jpeg.Assign(Image1->Bitmap());
  jpeg.CompressionQuality = SetupForm ? SetupForm->JPEGquality->value() : kDefaultJpegQuality;
  jpeg.ProgressiveEncoding = SetupForm && SetupForm->JPEGProEnc->isChecked();
  jpeg.Grayscale = SetupForm && SetupForm->JPEGGray->isChecked();
  jpeg.SaveToFile(fileName);
}

void TMainForm::SaveAsTarga(const std::string& fileName) {
  SaveDialog1.DefaultExt = "tga";
  // The Targa writer writes nothing for an empty bitmap, and an empty file is no picture.
  if (Image1->Bitmap().Empty()) throw EInvalidGraphicOperation("Cannot save an empty bitmap as a Targa file.");
  TGraphicClass targaClass = ClassForExtension("tga");
  if (targaClass == nullptr) throw EInvalidGraphic("Targa files cannot be written: no Targa class is registered.");
  std::unique_ptr<TGraphic> targa = targaClass->Create();
  targa->Assign(Image1->Bitmap());
  targa->SaveToFile(fileName);
}

}  // namespace lumra
