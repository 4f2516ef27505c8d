// How the main window picks a loader for a file it opens: by the file's extension.
#pragma once

#include <span>
#include <string>

namespace lumra {

// The part of the file's own name from its last dot on, dot included, lower-cased; empty
// when the name has no dot.
std::string LowerExtension(const std::string& fileName);

// True when the extension is not empty and occurs in the group text. An extension holds a
// single dot, so it is in the group when it equals a member or begins one (".tif" is in
// ".tiff").
bool ExtensionInGroup(const std::string& extension, const std::string& group);

enum TImageLoader { ilJpeg, ilBitmap, ilReader };
TImageLoader LoaderForExtension(const std::string& extension);

// One row of the reader loader's table: the extensions it claims, and the format registry's
// entry (an extension without the dot) whose class reads them. A row whose entry is not
// registered still claims its extensions; opening such a file fails the way an unreadable
// file does.
struct TReaderRow {
  const char* Extensions;
  bool IsGroup;
  const char* RegistryExt;
};

// The rows in the order they are tested; the first row that holds wins.
std::span<const TReaderRow> ReaderRows();

// The first row whose test holds for the extension; null when none does.
const TReaderRow* FindReaderRow(const std::string& extension);

}  // namespace lumra
