// imaging/readers/heif.cpp — HEIF: an ISO base media file whose "ftyp" box names its brands and
// whose "meta" box lists image items (HEVC-coded, or grids of such tiles) with their properties
// (size, rotation, mirroring, colour profile) and their alpha and depth images. libheif reads
// the boxes and decodes; this reader hands it the bytes and takes its rows.
#include "imaging/readers/heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/library_handle.h"
#include "imaging/raster_strings.h"
#include "platform/byte_order.h"
#include "platform/warnings.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "HEIF";
// A box starts with its size and type; "ftyp" then holds the major brand, a version and the
// compatible brands, four bytes each.
constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kFirstBrandAt = 16;
constexpr size_t kMaxTypeBoxBytes = 4096;  // far more brands than any file lists

using HandlePtr = TLibraryHandle<heif_image_handle, heif_image_handle_release>;
using ImagePtr = TLibraryHandle<heif_image, heif_image_release>;

bool Failed(const heif_error& error) { return error.code != heif_error_Ok; }

[[noreturn]] void RaiseLibraryError(const heif_error& error) {
  RaiseGraphicErrorFmt(gesLibraryError, {kFormatWord, error.message ? error.message : ""});
}

void Check(const heif_error& error) {
  if (Failed(error)) RaiseLibraryError(error);
}

// The brands whose images are HEVC-coded; AVIF files share the container but not these.
bool IsHevcBrand(const uint8_t* brand) {
  for (const char* hevc : {"heic", "heix", "heim", "heis", "hevc", "hevx"}) {
    if (std::memcmp(brand, hevc, 4) == 0) return true;
  }
  return false;
}

}  // namespace

// The file's bytes, which libheif reads in place, and its reading of them. Handles taken from
// it must be released before it goes.
class HeifFile {
 public:
  // Reads the rest of the stream and lets libheif parse it.
  explicit HeifFile(TStream& stream) : bytes_(ReadRestOfStream(stream)), context_(heif_context_alloc()) {
    if (!context_) throw std::bad_alloc();
    status_ = heif_context_read_from_memory_without_copy(context_.get(), bytes_.data(), bytes_.size(), nullptr);
  }

  // libheif's verdict on the file (heif_error_Ok when it can read it).
  const heif_error& Status() const { return status_; }

  uint32_t ImageCount() const {
    if (Failed(status_)) return 0;
    return static_cast<uint32_t>(std::max(heif_context_get_number_of_top_level_images(context_.get()), 0));
  }

  // Image `index`: 0 is the primary image, the other top-level images follow in file order.
  // Null when the file holds no such image; the library's failures raise.
  HandlePtr Image(uint32_t index) const {
    Check(status_);
    heif_item_id primary = 0;
    Check(heif_context_get_primary_image_ID(context_.get(), &primary));
    heif_item_id wanted = primary;
    if (index > 0) {
      std::vector<heif_item_id> others(ImageCount());
      others.resize(static_cast<size_t>(std::max(heif_context_get_list_of_top_level_image_IDs(
          context_.get(), others.data(), static_cast<int>(others.size())), 0)));
      std::erase(others, primary);
      if (index > others.size()) return nullptr;
      wanted = others[index - 1];
    }
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_image_handle(context_.get(), wanted, &handle));
    return HandlePtr(handle);
  }

 private:
  std::vector<uint8_t> bytes_;  // declared first: the context reads them until it goes
  TLibraryHandle<heif_context, heif_context_free> context_;
  heif_error status_{};
};

bool THEIFGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  uint8_t header[kFirstBrandAt];
  if (stream.Remaining() < static_cast<int64_t>(sizeof header)) return false;
  stream.ReadBuffer(header, sizeof header);
  if (std::memcmp(header + 4, "ftyp", 4) != 0) return false;
  if (IsHevcBrand(header + kBoxHeaderBytes)) return true;
  const uint32_t boxBytes = LoadBE32(header);
  if (boxBytes <= kFirstBrandAt) return false;
  const auto brandBytes = static_cast<size_t>(std::min<uint64_t>(
      {boxBytes - kFirstBrandAt, kMaxTypeBoxBytes, static_cast<uint64_t>(stream.Remaining())}));
  std::vector<uint8_t> brands(brandBytes);
  stream.ReadBuffer(brands.data(), static_cast<int64_t>(brands.size()));
  for (size_t at = 0; at + 4 <= brands.size(); at += 4) {
    if (IsHevcBrand(&brands[at])) return true;
  }
  return false;
}

uint32_t THEIFGraphic::ImageCount(TStream& stream) {
  StreamPositionGuard keep(stream);
  return HeifFile(stream).ImageCount();
}

bool THEIFGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const HeifFile file(stream);
  if (Failed(file.Status())) return false;
  try {
    const HandlePtr handle = file.Image(imageIndex);
    if (!handle) return false;
    Describe(*handle);
  } catch (const EInvalidGraphic&) {
    Properties.Clear();
    return false;
  }
  return true;
}

// Size as shown, alpha, the file's bit depth and its ICC profile (an nclx description of the
// colours is no profile and leaves none).
void THEIFGraphic::Describe(const heif_image_handle& handle) {
  const bool alpha = heif_image_handle_has_alpha_channel(&handle) != 0;
  const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(&handle);
  Properties.PixelWidth = heif_image_handle_get_width(&handle);
  Properties.PixelHeight = heif_image_handle_get_height(&handle);
  Properties.Scheme = alpha ? psRGBAlpha : psRGB;
  Properties.SampleBits = static_cast<uint8_t>(lumaBits > 0 && lumaBits <= 16 ? lumaBits : 8);
  Properties.SampleCount = alpha ? 4 : 3;
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleBits * Properties.SampleCount);

  const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(&handle);
  if (profileType != heif_color_profile_type_prof && profileType != heif_color_profile_type_rICC) return;
  Properties.IccProfile.resize(heif_image_handle_get_raw_color_profile_size(&handle));
  if (Properties.IccProfile.empty() ||
      Failed(heif_image_handle_get_raw_color_profile(&handle, Properties.IccProfile.data()))) {
    Properties.IccProfile.clear();
    ReportWarning(gesWarning, Format(gesInvalidColorProfile, {kFormatWord}));
  }
}

void THEIFGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  ProgressStart(gesPreparing);
  const HeifFile file(stream);
  const HandlePtr handle = file.Image(ImageIndex);
  if (!handle) RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(ImageIndex + 1)});
  Describe(*handle);
  if (Properties.PixelWidth <= 0 || Properties.PixelHeight <= 0) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ConfigureColorManager(*handle);
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  // Sized before libheif decodes: a picture above the allocation limit fails here, before the
  // library allocates its own planes for it.
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ProgressEnd();
  Decode(*handle);
}

// libheif hands out colour samples multiplied by alpha as the file stores them; the bitmap's
// alpha is straight.
void THEIFGraphic::ConfigureColorManager(const heif_image_handle& handle) {
  const bool alpha = Properties.Scheme == psRGBAlpha;
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(&handle) != 0;
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = 8,
      .SourceSampleCount = Properties.SampleCount,
      .TargetScheme = alpha ? psBGRAlpha : psBGR,
      .TargetSampleBits = 8,
      .TargetSampleCount = Properties.SampleCount,
      .SourceOptions = premultiplied ? TRowOptions{roAssociatedAlpha} : TRowOptions{},
  });
}

void THEIFGraphic::Decode(const heif_image_handle& handle) {
  const TLibraryHandle<heif_decoding_options, heif_decoding_options_free> options(heif_decoding_options_alloc());
  if (!options) throw std::bad_alloc();
  options->convert_hdr_to_8bit = 1;

  // libheif 1.15 reports no progress of its own while it decodes.
  ProgressStart(gesLoadingData);
  heif_image* decoded = nullptr;
  const heif_chroma chroma =
      Properties.Scheme == psRGBAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
  const heif_error status = heif_decode_image(&handle, &decoded, heif_colorspace_RGB, chroma, options.get());
  const ImagePtr image(decoded);
  Check(status);
  ProgressEnd();
  TransferRows(*image);
}

// libheif's interleaved rows, top row first, into the bitmap's rows.
void THEIFGraphic::TransferRows(const heif_image& image) {
  const int width = Width();
  const int height = Height();
  int stride = 0;
  const uint8_t* rows = heif_image_get_plane_readonly(&image, heif_channel_interleaved, &stride);
  // The decoded picture must be the size the file announced, or its rows would be misread.
  if (rows == nullptr || heif_image_get_width(&image, heif_channel_interleaved) != width ||
      heif_image_get_height(&image, heif_channel_interleaved) != height ||
      heif_image_get_bits_per_pixel(&image, heif_channel_interleaved) != Properties.SampleCount * 8) {
    RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  }
  ProgressStart(gesTransfering);
  for (int row = 0; row < height; ++row) {
    const uint8_t* source = rows + static_cast<size_t>(row) * static_cast<size_t>(stride);
    ColorConverter.ConvertRow({source}, ScanLine(row), static_cast<uint32_t>(width), 0xFF);
    ProgressRow(row, height);
  }
  ProgressEnd();
}

}  // namespace lumra
