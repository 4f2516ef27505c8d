// The extensions fuzz_picture's first input byte selects from: every registered extension,
// or only those named in LUMRA_FUZZ_EXTENSIONS ("tga,icb"; any case) to fuzz some readers alone.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "platform/picture.h"

namespace lumra::fuzz {

inline std::vector<const TFileFormatList::TExtensionEntry*> SelectableExtensions() {
  std::vector<std::string> wanted;
  if (const char* list = std::getenv("LUMRA_FUZZ_EXTENSIONS")) {
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
      if (!item.empty()) wanted.push_back(LowerCaseExtension(item));
    }
  }
  std::vector<const TFileFormatList::TExtensionEntry*> selectable;
  for (const auto& entry : FileFormatList().ExtensionEntries()) {
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), LowerCaseExtension(entry->FileExt)) != wanted.end()) {
      selectable.push_back(entry.get());
    }
  }
  return selectable;
}

}  // namespace lumra::fuzz
