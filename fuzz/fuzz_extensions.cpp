// Prints the selector table of fuzz_picture: one line per registered extension, in the
// order whose index the first input byte selects ("index<TAB>extension<TAB>class").
// scripts/fuzz uses it to seed the corpus and to name crashing inputs.

#include <cstdio>

#include "fuzz/fuzz_selectors.h"
#include "imaging/raster_formats.h"

int main() {
  lumra::StartFormatLibrary();
  const auto extensions = lumra::fuzz::SelectableExtensions();
  for (size_t index = 0; index < extensions.size(); ++index) {
    const auto& entry = *extensions[index];
    std::printf("%zu\t%s\t%s\n", index, entry.FileExt.c_str(), entry.ClassEntry->ImageClass->ClassName);
  }
  lumra::StopFormatLibrary();
  return 0;
}
