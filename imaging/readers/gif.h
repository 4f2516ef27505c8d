// CompuServe GIF files (87a and 89a): the first image, as 8-bit palette indices, or a frame
// of an animation as it is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/raster_formats.h"

namespace lumra {

class GifInput;
struct GifFrameCursor;
struct GifHeader;
struct GifImageDescriptor;
struct ScreenArea;

class TGIFGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TGIFGraphic)

  TGIFGraphic();
  ~TGIFGraphic() override;

  // At least 23 bytes that start with "GIF" in any case; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the header, the screen descriptor and the first image descriptor; false unless the
  // signature is "GIF" in any case. A version whose first two characters are not digits
  // raises EConvertError; a stream that ends before an image or the trailer, EReadError.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The first image with its local colour table, else the global one (no table: the
  // bitmap's grey ramp). Interlaced rows are put in their places. Extensions, further
  // images and the image's position on the screen have no effect; a trailer before any
  // image leaves the bitmap empty. Pixels the image data does not reach are index 0; an
  // LZW minimum code size the decoder cannot read raises the invalid-image error.
  // With ImageIndex above 0: frame ImageIndex of an animation as it is shown, composed on
  // the screen from the frames before it (see ComposeFrames), 32-bit with alpha; a number
  // past the last frame raises the no-such-image error.
  void LoadFromStream(TStream& stream) override;
  // The frames of the file, and the delay after each in hundredths of a second (0 when the
  // file gives none). A file cut short counts the frames that start before the cut.
  std::vector<uint16_t> FrameDelays(TStream& stream);
  uint32_t ImageCount(TStream& stream) override;

  // Playing an animation without composing every frame anew from the first:
  // LoadFirstFrame loads frame 0 as it is shown (on the screen, 32-bit with alpha, like
  // ImageIndex above 0) and keeps its place in the stream; LoadNextFrame disposes of the frame
  // on show and draws the next one over the screen, decoding that frame alone. It returns
  // false when no frame follows, the picture unchanged. The stream must stay where the last
  // call left it. Errors raise as for LoadFromStream.
  void LoadFirstFrame(TStream& stream);
  bool LoadNextFrame(TStream& stream);

 private:
  // Reads up to the first image's descriptor, or to the trailer; nothing without the signature.
  std::optional<GifHeader> ReadHeader(GifInput& input);
  void DescribeHeader(const GifHeader& header);
  void ConfigureColorManager();
  TPalette BuildColorTable(const std::vector<uint8_t>& table);
  void ReadFirstImage(GifInput& input, const GifImageDescriptor& image);
  void DecodeRows(GifInput& input, uint8_t minCodeSize);
  void ComposeFrames(GifInput& input, const GifHeader& header);
  void StartScreen(const GifHeader& header);
  void DrawCursorFrame(GifInput& input, const GifImageDescriptor& image);
  bool AdvanceCursor(GifInput& input);
  template <class Step>
  void ForgettingCursorOnFailure(Step step);
  void DrawFrame(GifInput& input, const GifImageDescriptor& image, const ScreenArea& area,
                 const std::vector<uint8_t>& globalTable, std::optional<uint8_t> transparentIndex);
  std::vector<uint8_t> CopyArea(const ScreenArea& area);
  void PasteArea(const ScreenArea& area, const std::vector<uint8_t>& pixels);

  std::unique_ptr<GifFrameCursor> cursor_;  // the frame on the screen, while frames are composed
};

}  // namespace lumra
