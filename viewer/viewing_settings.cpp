#include "viewer/viewing_settings.h"

#include <QCheckBox>
#include <QSpinBox>

#include "config/configur.h"
#include "platform/exceptions.h"
#include "platform/registry.h"

namespace lumra {

namespace {

constexpr const char* kPlayAnimations = "PlayAnimations";
constexpr const char* kPreloadImages = "PreloadImages";
constexpr const char* kColorManagement = "ColorManagement";
constexpr const char* kCheckerboard = "Checkerboard";

void LoadCheckBox(TRegistry& reg, const char* name, QCheckBox& box) {
  if (!reg.ValueExists(name)) return;
  try {
    box.setChecked(reg.ReadBool(name));
  } catch (const Exception&) {
    // Another kind of value: the control keeps its start value.
  }
}

// A number out of the box's range is taken as its nearest end.
void LoadSpinBox(TRegistry& reg, const char* name, QSpinBox& box) {
  if (!reg.ValueExists(name)) return;
  try {
    box.setValue(reg.ReadInteger(name));
  } catch (const Exception&) {
    // Another kind of value: the control keeps its start value.
  }
}

}  // namespace

void LoadViewingSettings(TSetupForm& setup) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(ViewingSettingsKey)) return;
  LoadCheckBox(reg, kPlayAnimations, *setup.PlayAnimations);
  LoadSpinBox(reg, kPreloadImages, *setup.PreloadImages);
  LoadCheckBox(reg, kColorManagement, *setup.ColorManagement);
  LoadCheckBox(reg, kCheckerboard, *setup.Checkerboard);
}

void SaveViewingSettings(const TSetupForm& setup) {
  TRegistry reg;
  if (!reg.OpenKey(ViewingSettingsKey, true)) return;
  reg.WriteBool(kPlayAnimations, setup.PlayAnimations->isChecked());
  reg.WriteInteger(kPreloadImages, setup.PreloadImages->value());
  reg.WriteBool(kColorManagement, setup.ColorManagement->isChecked());
  reg.WriteBool(kCheckerboard, setup.Checkerboard->isChecked());
  reg.CloseKey();
}

}  // namespace lumra
