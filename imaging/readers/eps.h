// Encapsulated PostScript in the binary layout (.eps): the TIFF preview the file carries beside
// its PostScript code. The PostScript itself is not interpreted.
#pragma once

#include "imaging/readers/tiff.h"

namespace lumra {

class TEPSGraphic : public TTIFFGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TEPSGraphic)

  // More than the 30-byte header from the current position, the binary signature, a TIFF
  // preview that starts after the header and is not empty; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Checks the binary header and loads the TIFF preview, whose offsets count from its own
  // start. A file without a binary header fails with the EPS invalid-format error, one without
  // a TIFF preview with the TIFF reader's.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace lumra
