#include "viewer/viewing_settings.h"

#include <QCheckBox>

#include "config/configur.h"
#include "platform/exceptions.h"
#include "platform/registry.h"

namespace lumra {

namespace {

constexpr const char* kPlayAnimations = "PlayAnimations";
constexpr const char* kCheckerboard = "Checkerboard";

void LoadCheckBox(TRegistry& reg, const char* name, QCheckBox& box) {
  if (!reg.ValueExists(name)) return;
  try {
    box.setChecked(reg.ReadBool(name));
  } catch (const Exception&) {
    // Another kind of value: the control keeps its start value.
  }
}

}  // namespace

void LoadViewingSettings(TSetupForm& setup) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(ViewingSettingsKey)) return;
  LoadCheckBox(reg, kPlayAnimations, *setup.PlayAnimations);
  LoadCheckBox(reg, kCheckerboard, *setup.Checkerboard);
}

void SaveViewingSettings(const TSetupForm& setup) {
  TRegistry reg;
  if (!reg.OpenKey(ViewingSettingsKey, true)) return;
  reg.WriteBool(kPlayAnimations, setup.PlayAnimations->isChecked());
  reg.WriteBool(kCheckerboard, setup.Checkerboard->isChecked());
  reg.CloseKey();
}

}  // namespace lumra
