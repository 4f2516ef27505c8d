// Viewing preferences added after the settings key took its final shape. They live under a
// key of their own below it, so that the settings key keeps exactly the values older runs
// wrote and read, and a value missing here never stops the others from loading.
#pragma once

namespace lumra {

class TSetupForm;

// The key below the settings key.
inline constexpr const char* ViewingSettingsKey = "SOFTWARE\\Korvaline\\Lumra\\Viewing";

// Each value that is present and of its kind goes into its control; the others keep theirs.
void LoadViewingSettings(TSetupForm& setup);
// Writes every value; a registry that refuses raises as TRegistry does.
void SaveViewingSettings(const TSetupForm& setup);

}  // namespace lumra
