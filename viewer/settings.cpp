#include "viewer/settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>

#include <array>
#include <filesystem>

#include "config/color_picker.h"
#include "config/configur.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "viewer/file_finder.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"
#include "viewer/viewing_settings.h"

namespace lumra {

namespace {

constexpr double kSettingsVersion = 3.0;
constexpr std::array<const char*, 4> kPlacementValues{"wy", "wx", "ww", "wh"};

std::array<QAction*, 5> FixedZoomItems(const TMainForm& form) {
  return {form.Zoom25, form.Zoom50, form.Zoom100, form.Zoom200, form.Zoom300};
}

// A run closed maximised before any run closed in the normal state stored no placement; the
// window then keeps the system's placement, and the values after these are still read.
void LoadPlacement(TRegistry& reg, TMainForm& form) {
  for (const char* name : kPlacementValues)
    if (!reg.ValueExists(name)) return;
  const int top = reg.ReadInteger("wy");
  const int left = reg.ReadInteger("wx");
  const int width = reg.ReadInteger("ww");
  const int height = reg.ReadInteger("wh");
  form.setGeometry(left, top, width, height);
}

// The client area's place and size, not the frame's: at the first show the window system
// has not framed the window yet, so only the client area can be put back exactly, and a
// frame position put there would creep up by a title bar every run.
void SavePlacement(TRegistry& reg, const TMainForm& form) {
  const QRect client = form.geometry();
  reg.WriteInteger("wy", client.y());
  reg.WriteInteger("wx", client.x());
  reg.WriteInteger("ww", client.width());
  reg.WriteInteger("wh", client.height());
}

void SetMaximized(TMainForm& form, bool maximized) {
  const Qt::WindowStates state = form.windowState();
  form.setWindowState(maximized ? state | Qt::WindowMaximized : state & ~Qt::WindowMaximized);
}

void LoadSetupControls(TRegistry& reg, TSetupForm& setup) {
  setup.Autoslide->setChecked(reg.ReadBool("ssauto"));
  setup.loop->setChecked(reg.ReadBool("sscont"));
  setup.fitslides->setChecked(reg.ReadBool("ssfitslides"));
  setup.showpath->setChecked(reg.ReadBool("ssshowpath"));
  setup.useplaylist->setChecked(reg.ReadBool("ssuseplaylist"));
  setup.randplaylist->setChecked(reg.ReadBool("ssrndplaylist"));
  setup.UseScanner->setChecked(reg.ReadBool("usescanner"));
  setup.LastPlaylistFile = reg.ReadString("ssplaylist");
  setup.SlideDelay->setValue(reg.ReadInteger("ssdelay"));  // a spin field keeps within its limits
  setup.JPEGProEnc->setChecked(reg.ReadBool("JPEGprogressive"));
  setup.JPEGGray->setChecked(reg.ReadBool("JPEGgrayscale"));
  setup.JPEGquality->setValue(reg.ReadInteger("JPEGquality"));
  setup.prFitToPg->setChecked(reg.ReadBool("prFitToPg"));
  setup.prCenterOnPg->setChecked(reg.ReadBool("prCoPg"));
  setup.prScale->setValue(reg.ReadInteger("prScale"));
  setup.TopOffsetDots = reg.ReadFloat("prTop");
  setup.LeftOffsetDots = reg.ReadFloat("prLeft");
  setup.SetUnitIndex(reg.ReadInteger("prUnit"));
}

void SetFinderVisible(TMainForm& form, bool shown) {
  form.Panel2->setVisible(shown);
  form.HideFileselector1->setText(QString::fromStdString(shown ? form.HideFinderCaption : form.ShowFinderCaption));
}

// One splitter pane's length, the other taking the rest.
void SetFirstPane(QSplitter& splitter, int length) {
  const QList<int> sizes = splitter.sizes();
  const int total = sizes.value(0) + sizes.value(1);
  splitter.setSizes({length, total - length});
}
void SetSecondPane(QSplitter& splitter, int length) {
  const QList<int> sizes = splitter.sizes();
  const int total = sizes.value(0) + sizes.value(1);
  splitter.setSizes({total - length, length});
}

// Any other number leaves the checked item as it is.
void CheckZoomItem(TMainForm& form, int zoom) {
  if (zoom == 0) form.ZoomFit->setChecked(true);
  const std::array<QAction*, 5> fixed = FixedZoomItems(form);
  for (size_t i = 0; i < fixed.size(); ++i)
    if (main_texts::FixedZooms[i].Percent == zoom) fixed[i]->setChecked(true);
}

int ZoomSetting(const TMainForm& form) {
  if (form.ZoomFit->isChecked()) return 0;
  const std::array<QAction*, 5> fixed = FixedZoomItems(form);
  for (size_t i = 0; i < fixed.size(); ++i)
    if (fixed[i]->isChecked()) return main_texts::FixedZooms[i].Percent;
  return 100;
}

void LoadFinder(TRegistry& reg, TMainForm& form) {
  SetBackgroundColor(*form.ScrollBox1, ColorFromValue(reg.ReadInteger("bgcolor")));
  SetFinderVisible(form, reg.ReadBool("hideff"));
  SetSecondPane(*form.Splitter2, reg.ReadInteger("size2"));
  SetFirstPane(*form.Splitter1, reg.ReadInteger("size1"));
}

// An empty name stands for the current folder; a folder that is gone, for the program's.
void ShowFolder(TMainForm& form, const std::string& lastDir) {
  namespace fs = std::filesystem;
  std::error_code failed;
  fs::path folder = lastDir.empty() ? fs::current_path(failed) : fs::absolute(lastDir, failed);
  if (failed || !fs::is_directory(folder, failed)) folder = form.ExeFolder;
  std::string name = folder.string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  form.RzDirectoryTree1->SetDirectory(name);
}

}  // namespace

void TMainForm::LoadSettings() {
  LoadViewingSettings(*SetupForm);
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(SettingsKey)) return;  // the first run: nothing to say
  std::string lastDir;
  try {
    LoadPlacement(reg, *this);
    SetMaximized(*this, reg.ReadBool("Maximized"));
    LoadSetupControls(reg, *SetupForm);
    const int zoom = reg.ReadInteger("zoom");
    LoadFinder(reg, *this);
    CheckZoomItem(*this, zoom);
    lastDir = reg.ReadString("LastDir");
  } catch (const Exception&) {
    // A missing or mistyped value: what came before it stays applied.
    MessageBeep(skExclamation);
    MessageDlg(FirstRunText, mtInformation, {mbOK});
  }
  ShowFolder(*this, lastDir);
}

// A hive that cannot be written is reported once; the window closes all the same.
void TMainForm::SaveSettings() {
  const TSetupForm& setup = *SetupForm;
  try {
    TRegistry reg;
    if (!reg.OpenKey(SettingsKey, true)) return;
    reg.WriteFloat("Version", kSettingsVersion);
    reg.WriteBool("ssauto", setup.Autoslide->isChecked());
    reg.WriteBool("sscont", setup.loop->isChecked());
    reg.WriteBool("ssfitslides", setup.fitslides->isChecked());
    reg.WriteBool("ssshowpath", setup.showpath->isChecked());
    reg.WriteBool("ssuseplaylist", setup.useplaylist->isChecked());
    reg.WriteBool("ssrndplaylist", setup.randplaylist->isChecked());
    reg.WriteBool("usescanner", setup.UseScanner->isChecked());
    reg.WriteBool("JPEGprogressive", setup.JPEGProEnc->isChecked());
    reg.WriteBool("JPEGgrayscale", setup.JPEGGray->isChecked());
    reg.WriteInteger("JPEGquality", setup.JPEGquality->value());
    reg.WriteInteger("ssdelay", setup.SlideDelay->value());
    reg.WriteString("ssplaylist", setup.LastPlaylistFile);
    reg.WriteInteger("zoom", ZoomSetting(*this));
    reg.WriteInteger("bgcolor", ColorValue(BackgroundColor(*ScrollBox1)));
    reg.WriteInteger("size1", RzDirectoryTree1->height());
    reg.WriteInteger("size2", Panel2->width());
    reg.WriteBool("hideff", Panel2->isVisibleTo(this));
    reg.WriteString("LastDir", RzDirectoryTree1->Directory());
    if (!isMaximized() && !FullScreenActive) SavePlacement(reg, *this);
    reg.WriteBool("Maximized", isMaximized() || FullScreenActive);
    reg.WriteBool("prFitToPg", setup.prFitToPg->isChecked());
    reg.WriteBool("prCoPg", setup.prCenterOnPg->isChecked());
    reg.WriteInteger("prScale", setup.prScale->value());
    reg.WriteFloat("prTop", setup.TopOffsetDots);
    reg.WriteFloat("prLeft", setup.LeftOffsetDots);
    reg.WriteInteger("prUnit", setup.prUnit->currentIndex());
    reg.CloseKey();
    SaveViewingSettings(setup);
  } catch (const Exception& failure) {
    ShowException(failure);
  }
}

}  // namespace lumra
