#include "imaging/tiff_jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>

// jpeglib.h needs FILE and size_t declared before it; jerror.h brings the message codes.
#include <jpeglib.h>
#include <jerror.h>

#include "imaging/raster_errors.h"
#include "imaging/raster_formats.h"
#include "imaging/raster_strings.h"

namespace lumra {

namespace {
// Real progressive streams have about ten scans; a crafted strip with thousands only burns time.
constexpr int kMaxScans = 500;
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
}  // namespace

// libjpeg reports fatal errors through error_exit, which must not return. Throwing there would
// unwind through libjpeg's C frames, so error_exit longjmps back to Guarded(), a frame that owns
// nothing, and the exception is raised once control is back in C++ code. The jump only ever
// crosses libjpeg frames and the callbacks below, none of which holds an object with a
// destructor.
struct TTIFFJPEGDecoder::TJpegState {
  jpeg_decompress_struct Info{};
  jpeg_error_mgr Errors{};
  jpeg_source_mgr Source{};
  jpeg_progress_mgr Progress{};
  std::jmp_buf Jump{};
  bool Created = false;
  int ErrorCode = 0;            // libjpeg's message code of the last fatal error, -1 for too many scans
  const JOCTET* Data = nullptr;  // the bytes the source manager hands out: tables or strip
  size_t Size = 0;
  bool InputEnded = false;      // the data ran out and an end-of-image marker was supplied

  void SetData(const uint8_t* data, size_t size) {
    Data = data;
    Size = size;
    InputEnded = false;
  }
};

namespace {

using TJpegState = TTIFFJPEGDecoder::TJpegState;

TJpegState& StateOf(j_common_ptr info) { return *static_cast<TJpegState*>(info->client_data); }
TJpegState& StateOf(j_decompress_ptr info) { return *static_cast<TJpegState*>(info->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
  TJpegState& state = StateOf(info);
  state.ErrorCode = info->err->msg_code;
  std::longjmp(state.Jump, 1);
}

// Warnings and trace messages of libjpeg are dropped.
void EmitMessage(j_common_ptr, int) {}

void LimitScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxScans) return;
  TJpegState& state = StateOf(info);
  state.ErrorCode = -1;
  std::longjmp(state.Jump, 1);
}

void InitSource(j_decompress_ptr info) {
  TJpegState& state = StateOf(info);
  info->src->next_input_byte = state.Data;
  info->src->bytes_in_buffer = state.Size;
}

// The whole strip is handed out at once, so a request for more means the data ended early:
// an end-of-image marker lets libjpeg finish the image with what it has. The warning is
// reported once libjpeg has returned.
boolean SupplyEndOfImage(j_decompress_ptr info) {
  StateOf(info).InputEnded = true;
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *info->src;
  if (static_cast<unsigned long>(count) > source.bytes_in_buffer) {
    SupplyEndOfImage(info);
    return;
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Runs one libjpeg step; false when libjpeg raised. The setjmp lives in this frame, which
// owns nothing, so the jump skips no destructor.
template <class Step>
bool Guarded(TJpegState& state, Step&& step) {
  if (setjmp(state.Jump) != 0) return false;
  step(state.Info);
  return true;
}

// Reports a premature end of data, then raises libjpeg's error when the step failed.
template <class Step>
void Run(TJpegState& state, Step&& step) {
  const bool done = Guarded(state, step);
  if (state.InputEnded) {
    state.InputEnded = false;
    ReportWarning(gesWarning, gesJPEGEOI);
  }
  if (done) return;
  if (state.ErrorCode < 0) RaiseCompressionError(gesJPEGScanLimit);
  throw EInvalidGraphic(Format(gesJPEGError, {std::to_string(state.ErrorCode)}));
}

// The colour space the strip is stored in, named by the TIFF photometric interpretation
// rather than by markers in the strip (which TIFF writers do not reliably set).
J_COLOR_SPACE StoredColorSpace(TPixelScheme scheme, int components) {
  if (scheme == psYCbCr) return JCS_YCbCr;
  if (scheme == psRGB && components == 3) return JCS_RGB;
  if (scheme == psGray && components == 1) return JCS_GRAYSCALE;
  if (scheme == psCMYK && components == 4) return JCS_CMYK;
  return JCS_UNKNOWN;
}

struct SamplingFactors {
  int Horizontal = 1;
  int Vertical = 1;
};

SamplingFactors ExpectedSampling(const TImageProperties& image) {
  if (image.ChromaSubsampling.size() < 2) return {};
  return {image.ChromaSubsampling[0], image.ChromaSubsampling[1]};
}

bool SamplingMatches(const jpeg_decompress_struct& info, const TImageProperties& image) {
  const SamplingFactors first = image.PlaneLayout == 1 ? ExpectedSampling(image) : SamplingFactors{};
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const SamplingFactors expected = c == 0 ? first : SamplingFactors{};
    if (component.h_samp_factor != expected.Horizontal || component.v_samp_factor != expected.Vertical)
      return false;
  }
  return true;
}

int64_t ExpectedStripHeight(const TImageProperties& image) {
  const int64_t left = int64_t{image.PixelHeight} - image.RowCursor;
  const int64_t stripRows = image.StripRows.empty() ? left : image.StripRows[0];
  return std::max<int64_t>(0, std::min(stripRows, left));
}

// The checks of a strip's header against the image it belongs to.
void CheckStripHeader(const jpeg_decompress_struct& info, const TImageProperties& image, int unpackedSize) {
  if (static_cast<int64_t>(info.image_width) != image.PixelWidth ||
      static_cast<int64_t>(info.image_height) != ExpectedStripHeight(image))
    RaiseCompressionError(gesJPEGStripSize);
  const int components = image.PlaneLayout == 1 ? image.SampleCount : 1;
  if (info.num_components != components) RaiseCompressionError(gesJPEGComponentCount);
  if (info.data_precision != image.SampleBits) RaiseCompressionError(gesJPEGDataPrecision);
  if (!SamplingMatches(info, image)) RaiseCompressionError(gesJPEGSamplingFactors);
  if (image.LineBytes == 0 || unpackedSize < 0 || unpackedSize % image.LineBytes != 0)
    RaiseCompressionError(gesJPEGFractionalLine);
}

// Reads up to rowCount rows into consecutive rowBytes slots; stops at the first request that
// delivers no row. Runs under Guarded: owns nothing.
void ReadRows(jpeg_decompress_struct& info, uint8_t* dest, size_t rowBytes, JDIMENSION rowCount) {
  for (JDIMENSION rowsRead = 0; rowsRead < rowCount; ++rowsRead) {
    JSAMPROW row = dest + rowsRead * rowBytes;
    if (jpeg_read_scanlines(&info, &row, 1) == 0) break;
  }
}

}  // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(const TImageProperties* imageInfo) : ImageInfo(imageInfo) {}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() { FinishDecompression(); }

void TTIFFJPEGDecoder::StartDecompression() {
  FinishDecompression();
  JpegState = std::make_unique<TJpegState>();
  TJpegState& state = *JpegState;
  state.Info.err = jpeg_std_error(&state.Errors);
  state.Errors.error_exit = ErrorExit;
  state.Errors.emit_message = EmitMessage;
  state.Info.client_data = &state;
  Run(state, [](jpeg_decompress_struct& info) { jpeg_create_decompress(&info); });
  state.Created = true;

  state.Source.init_source = InitSource;
  state.Source.fill_input_buffer = SupplyEndOfImage;
  state.Source.skip_input_data = SkipInput;
  state.Source.resync_to_restart = jpeg_resync_to_restart;
  state.Source.term_source = TermSource;
  state.Info.src = &state.Source;
  state.Progress.progress_monitor = LimitScans;
  state.Info.progress = &state.Progress;

  const TByteArray& tables = ImageInfo->JpegTableData;
  if (tables.empty()) return;
  state.SetData(tables.data(), tables.size());
  int result = 0;
  Run(state, [&result](jpeg_decompress_struct& info) { result = jpeg_read_header(&info, FALSE); });
  if (result != JPEG_HEADER_TABLES_ONLY) RaiseCompressionError(gesJPEGBogusTableField);
}

void TTIFFJPEGDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!JpegState) StartDecompression();
  TJpegState& state = *JpegState;
  const TImageProperties& image = *ImageInfo;

  state.SetData(source, static_cast<size_t>(std::max(packedSize, 0)));
  Run(state, [](jpeg_decompress_struct& info) {
    jpeg_abort_decompress(&info);  // keeps the tables
    jpeg_read_header(&info, TRUE);
  });
  CheckStripHeader(state.Info, image, unpackedSize);

  state.Info.jpeg_color_space = StoredColorSpace(image.Scheme, state.Info.num_components);
  // Grey and CMYK come out as stored; the colour manager takes CMYK to RGB like other CMYK rows.
  const J_COLOR_SPACE stored = state.Info.jpeg_color_space;
  state.Info.out_color_space = stored == JCS_GRAYSCALE || stored == JCS_CMYK ? stored : JCS_EXT_BGR;
  state.Info.raw_data_out = FALSE;
  Run(state, [](jpeg_decompress_struct& info) { jpeg_start_decompress(&info); });

  const size_t rowBytes = image.LineBytes;
  if (size_t{state.Info.output_width} * static_cast<size_t>(state.Info.output_components) > rowBytes)
    RaiseCompressionError(gesJPEGStripSize);
  const auto rowCount = static_cast<JDIMENSION>(static_cast<size_t>(unpackedSize) / rowBytes);
  Run(state, [&](jpeg_decompress_struct& info) {
    ReadRows(info, dest, rowBytes, rowCount);
    // Finishing reads on to the end of the strip; a strip decoded only in part is dropped.
    if (info.output_scanline < info.output_height)
      jpeg_abort_decompress(&info);
    else
      jpeg_finish_decompress(&info);
  });
}

void TTIFFJPEGDecoder::FinishDecompression() {
  if (!JpegState) return;
  if (JpegState->Created) jpeg_destroy_decompress(&JpegState->Info);
  JpegState.reset();
}

}  // namespace lumra
