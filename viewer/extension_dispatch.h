// How the main window picks a loader for a file it opens: by the file's extension.
#pragma once

#include <string>

#include "platform/graphic.h"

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

// One row of the reader loader's table. ReaderClass is null while the row's reader has not
// been built yet: the row still claims its extensions, and opening such a file fails the way
// an unreadable file does.
struct TReaderRow {
  const char* Extensions;
  bool IsGroup;
  const char* ReaderName;
  TGraphicClass ReaderClass;
};

// The first row whose test holds for the extension; null when none does.
const TReaderRow* FindReaderRow(const std::string& extension);

}  // namespace lumra
