// Windows metafiles (.wmf, .emf). Only the class exists so far: rendering metafiles is not
// implemented, and every load is refused.
#pragma once

#include "platform/graphic.h"

namespace lumra {

class TMetafile : public TGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TMetafile)

  int Width() const override { return 0; }
  int Height() const override { return 0; }
  bool Empty() const override { return true; }

  // Raises EInvalidGraphic "Windows metafiles are not supported yet.".
  void LoadFromStream(TStream& stream) override;
  // Raises EInvalidGraphicOperation with the same text.
  void SaveToStream(TStream& stream) override;
};

}  // namespace lumra
