// Set as Wallpaper: the image on view written as a bitmap in the viewer's data folder, the
// desktop's "Wallpaper" setting pointed at it, and the running desktop told to show it.
#include <filesystem>

#include "platform/registry.h"
#include "platform/wallpaper.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"

namespace lumra {

namespace {

constexpr const char* kDesktopKey = "Control Panel\\Desktop";
constexpr const char* kWallpaperValue = "Wallpaper";

void RemoveQuietly(const std::string& fileName) {
  std::error_code ignored;
  std::filesystem::remove(fileName, ignored);
}

}  // namespace

void TMainForm::SetasWallpaper1Click() {
  bool changed = false;
  try {
    const std::string folder = WallpaperFolder();
    changed = !folder.empty() && SetWallpaperFrom(folder);
  } catch (const std::exception&) {
    changed = false;
  }
  if (changed) MessageDlg(WallpaperChangedText, mtInformation, {mbOK});
  else MessageDlg(WallpaperErrorText, mtError, {mbOK});
}

// A desktop does not reload a picture whose name it already shows, so the wallpaper takes
// turns between two names: the new one is written under the name not in use, and the old one
// is removed once the desktop shows the new. A failure on the way leaves the setting, the
// desktop and the old file as they were.
bool TMainForm::SetWallpaperFrom(const std::string& folder) {
  const std::string base = folder + "/" + AppTitle + main_texts::WallpaperFileSuffix;
  const std::string first = base + ".bmp", second = base + " 2.bmp";
  const bool firstInUse = std::filesystem::exists(first);
  const std::string& file = firstInUse ? second : first;
  const std::string& previousFile = firstInUse ? first : second;

  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kDesktopKey, true)) return false;
  const bool hadValue = reg.ValueExists(kWallpaperValue);
  const std::string previousValue = reg.ReadString(kWallpaperValue);
  bool changed = false;
  try {
    reg.WriteString(kWallpaperValue, "");
    SaveAsBitmap(file);
    changed = SetDesktopWallpaper(file);
  } catch (const std::exception&) {
    changed = false;
  }
  if (changed) reg.WriteString(kWallpaperValue, file);
  else if (hadValue) reg.WriteString(kWallpaperValue, previousValue);
  else reg.DeleteValue(kWallpaperValue);
  reg.CloseKey();
  RemoveQuietly(changed ? previousFile : file);
  return changed;
}

}  // namespace lumra
