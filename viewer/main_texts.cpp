#include "viewer/main_texts.h"

namespace lumra::main_texts {

std::string DesignFilterText() {
  std::string text;
  for (const FilterEntry& entry : DesignFilter) {
    if (!text.empty()) text += '|';
    text += entry.Description;
    text += '|';
    text += entry.Mask;
  }
  return text;
}

}  // namespace lumra::main_texts
