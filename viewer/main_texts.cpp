/*
 * Builds the file list's filter text from the design table and splices in the extra formats, whose
 * masks join the first entry's mask and which each get their own entry at the end.
 */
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
  return WithExtraFormats(text, [](const TExtraFormat& format) { return std::string(format.Description); });
}

std::string WithExtraFormats(std::string filter, std::string (*describe)(const TExtraFormat&)) {
  // The first entry's mask ends at the filter's second "|" (or the filter's end).
  const size_t firstBar = filter.find('|');
  size_t maskEnd = firstBar == std::string::npos ? std::string::npos : filter.find('|', firstBar + 1);
  if (maskEnd == std::string::npos) maskEnd = filter.size();
  std::string masks, entries;
  for (const TExtraFormat& format : ExtraFormats) {
    masks += ';';
    masks += format.Mask;
    entries += '|' + describe(format) + '|' + format.Mask;
  }
  // For "A|*.a|B|*.b" and one extra format X with mask *.x, maskEnd is 5 and the result is
  // "A|*.a;*.x|B|*.b|X|*.x".
  filter.insert(maskEnd, masks);
  return filter + entries;
}

}  // namespace lumra::main_texts
