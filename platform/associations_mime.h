// Which MIME type stands for a file extension on this desktop, and our own shared-mime-info
// definitions for the image extensions the system's database does not know.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumra {

// The system's extension globs ("*.ext" of the globs2 files under $XDG_DATA_DIRS/mime):
// lower-case extension -> every type that claims it with its weight.
struct TMimeGlob {
  int Weight = 50;
  std::string MimeType;
};
using TSystemGlobs = std::map<std::string, std::vector<TMimeGlob>>;
TSystemGlobs ReadSystemGlobs();

struct TExtensionType {
  std::string MimeType;   // empty: the extension stays out of the desktop's defaults
  bool OwnGlob = false;   // the system does not know the extension: our definitions add it
};

// The system's image type for the extension (the heaviest image/* glob). An extension the
// system knows only as something else, or ".scr" (the screen savers' extension), gets none:
// the viewer must not take those files over for every program. An unknown extension gets
// its sibling's system type (".jif" that of ".jpg", ".pdd" that of ".psd", ...) or a type of
// ours, both defined by our package.
TExtensionType ExtensionMimeType(const std::string& extension, const TSystemGlobs& system);

// Our shared-mime-info package for the extensions marked OwnGlob: their globs, and for our
// own types a comment and the format's magic number.
std::string OwnMimePackageText(const std::vector<std::string>& extensions, const TSystemGlobs& system);

}  // namespace lumra
