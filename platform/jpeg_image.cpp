#include "platform/jpeg_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it; jerror.h brings the message codes.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/bitmap_orientation.h"
#include "platform/exceptions.h"
#include "platform/exif_orientation.h"
#include "platform/warnings.h"

namespace lumra {

namespace {

constexpr char kJpegErrorPattern[] = "JPEG error #%d: %s";
constexpr char kTooManyScansPattern[] = "JPEG error: more than %d scans in one image";
constexpr char kNoProgress[] = "JPEG error: libjpeg made no progress";
constexpr char kCannotSaveEmpty[] = "Cannot save an empty JPEG image.";
constexpr char kWarningCaption[] = "Warning";
constexpr char kIncompleteFile[] = "Premature end of JPEG file: only part of the picture could be decoded.";

constexpr size_t kStreamChunk = 64 * 1024;
constexpr int kRowBatch = 16;
// Real progressive files have about ten scans; a crafted one with thousands only burns time.
constexpr int kMaxScans = 500;
constexpr int kExifMarker = JPEG_APP0 + 1;

// ---------------------------------------------------------------------------------------------
// libjpeg reports errors through error_exit, which must not return. Throwing from there would
// unwind through libjpeg's C frames, so error_exit longjmps back to Codec::Attempt instead, and
// the exception is raised once control is back in C++ code. The jump only ever crosses libjpeg
// frames and the callbacks below, none of which holds an object with a destructor.

// What the callbacks share with the codec: the jump target, the error text and the stream.
// libjpeg hands it back through client_data.
struct CodecContext {
  explicit CodecContext(TStream& stream) : Stream(stream), Buffer(kStreamChunk) {}

  jpeg_error_mgr Errors{};
  std::jmp_buf Jump{};
  char Message[JMSG_LENGTH_MAX + 64]{};
  std::exception_ptr StreamFailure;  // a stream exception caught inside a callback
  TStream& Stream;
  std::vector<JOCTET> Buffer;
  bool AtStart = true;
  bool InputEnded = false;  // the data ended before the image did
};

template <class Struct>
CodecContext& ContextOf(Struct* info) {
  return *static_cast<CodecContext*>(info->client_data);
}

[[noreturn]] void JumpBack(j_common_ptr info) { std::longjmp(ContextOf(info).Jump, 1); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  CodecContext& context = ContextOf(info);
  std::snprintf(context.Message, sizeof context.Message, kJpegErrorPattern, info->err->msg_code, text);
  JumpBack(info);
}

// Warnings (level -1: premature end of data, corrupt entropy data) are counted, never fatal;
// trace messages are dropped. Nothing is printed.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

void OutputNothing(j_common_ptr) {}

// A progress monitor that stops a crafted file with endless scans.
void LimitScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxScans) return;
  CodecContext& context = ContextOf(info);
  std::snprintf(context.Message, sizeof context.Message, kTooManyScansPattern, kMaxScans);
  JumpBack(info);
}

// Owns one libjpeg codec object. Run() calls into libjpeg and turns a libjpeg error into a C++
// exception: the stream's own exception when a stream call failed, else EInvalidGraphic.
template <class Struct>
class Codec {
 public:
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  // Safe also when creation failed: jpeg_destroy skips an object without memory manager.
  ~Codec() { jpeg_destroy(reinterpret_cast<j_common_ptr>(&info_)); }

  Struct& Info() { return info_; }
  int Warnings() const { return static_cast<int>(context_.Errors.num_warnings); }
  bool InputEnded() const { return context_.InputEnded; }

  template <class Step>
  void Run(Step&& step) {
    if (!Attempt(step)) RaiseFailure();
  }

 protected:
  explicit Codec(TStream& stream) : context_(stream) {
    info_.err = jpeg_std_error(&context_.Errors);
    context_.Errors.error_exit = ErrorExit;
    context_.Errors.emit_message = EmitMessage;
    context_.Errors.output_message = OutputNothing;
    info_.client_data = &context_;
  }

  Struct info_{};
  CodecContext context_;

 private:
  // The setjmp lives here, in a frame that owns nothing, so the jump skips no destructor.
  template <class Step>
  bool Attempt(Step& step) {
    if (setjmp(context_.Jump) != 0) return false;
    step(info_);
    return true;
  }

  [[noreturn]] void RaiseFailure() const {
    if (context_.StreamFailure) std::rethrow_exception(context_.StreamFailure);
    throw EInvalidGraphic(context_.Message);
  }
};

// ---------------------------------------------------------------------------------------------
// Reading from a TStream in chunks.

// Stream calls may throw; the exception is kept for Run() and libjpeg is told of a failure.
int64_t ReadChunk(CodecContext& context) noexcept {
  try {
    return context.Stream.Read(context.Buffer.data(), static_cast<int64_t>(context.Buffer.size()));
  } catch (...) {
    context.StreamFailure = std::current_exception();
    return -1;
  }
}

boolean FillInputBuffer(j_decompress_ptr info) {
  CodecContext& context = ContextOf(info);
  int64_t count = ReadChunk(context);
  if (context.StreamFailure) ERREXIT(info, JERR_FILE_READ);
  if (count <= 0) {
    if (context.AtStart) ERREXIT(info, JERR_INPUT_EMPTY);
    // The data ended early: hand libjpeg an end-of-image marker so that it finishes the image
    // with what it has.
    WARNMS(info, JWRN_JPEG_EOF);
    context.InputEnded = true;
    context.Buffer[0] = 0xFF;
    context.Buffer[1] = JPEG_EOI;
    count = 2;
  }
  info->src->next_input_byte = context.Buffer.data();
  info->src->bytes_in_buffer = static_cast<size_t>(count);
  context.AtStart = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *info->src;
  while (static_cast<unsigned long>(count) > source.bytes_in_buffer) {
    count -= static_cast<long>(source.bytes_in_buffer);
    FillInputBuffer(info);
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= static_cast<size_t>(count);
}

void NoSourceAction(j_decompress_ptr) {}

class Decompressor : public Codec<jpeg_decompress_struct> {
 public:
  explicit Decompressor(TStream& stream) : Codec(stream) {
    Run([](jpeg_decompress_struct& info) { jpeg_create_decompress(&info); });
    source_.init_source = NoSourceAction;
    source_.fill_input_buffer = FillInputBuffer;
    source_.skip_input_data = SkipInputData;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = NoSourceAction;
    info_.src = &source_;
    progress_.progress_monitor = LimitScans;
    info_.progress = &progress_;
  }

 private:
  jpeg_source_mgr source_{};
  jpeg_progress_mgr progress_{};
};

// ---------------------------------------------------------------------------------------------
// Writing to a TStream in chunks.

bool WriteChunk(CodecContext& context, size_t count) noexcept {
  try {
    context.Stream.WriteBuffer(context.Buffer.data(), static_cast<int64_t>(count));
    return true;
  } catch (...) {
    context.StreamFailure = std::current_exception();
    return false;
  }
}

void InitDestination(j_compress_ptr info) {
  CodecContext& context = ContextOf(info);
  info->dest->next_output_byte = context.Buffer.data();
  info->dest->free_in_buffer = context.Buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  if (!WriteChunk(ContextOf(info), ContextOf(info).Buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  const size_t used = ContextOf(info).Buffer.size() - info->dest->free_in_buffer;
  if (used > 0 && !WriteChunk(ContextOf(info), used)) ERREXIT(info, JERR_FILE_WRITE);
}

class Compressor : public Codec<jpeg_compress_struct> {
 public:
  explicit Compressor(TStream& stream) : Codec(stream) {
    Run([](jpeg_compress_struct& info) { jpeg_create_compress(&info); });
    destination_.init_destination = InitDestination;
    destination_.empty_output_buffer = EmptyOutputBuffer;
    destination_.term_destination = TermDestination;
    info_.dest = &destination_;
  }

 private:
  jpeg_destination_mgr destination_{};
};

// ---------------------------------------------------------------------------------------------
// Decoding.

TPalette GreyPalette() {
  TPalette palette(256);
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<uint8_t>(i);
    palette[static_cast<size_t>(i)] = {level, level, level, 0};
  }
  return palette;
}

// The bitmap is sized before libjpeg allocates its own buffers, so an image above the bitmap
// allocation limit fails with EOutOfResources before any large allocation.
void PrepareBitmap(TBitmap& bitmap, JDIMENSION width, JDIMENSION height, bool grey) {
  bitmap.ReleaseHandle();
  bitmap.SetPixelFormat(grey ? pf8bit : pf24bit);
  bitmap.SetPalette(grey ? GreyPalette() : TPalette{});
  bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
}

// Adobe applications store CMYK inverted (0 = full ink), other writers plainly. Either way the
// colour is the light left by each ink, scaled by the light left by black.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted) {
  const uint8_t flip = inverted ? 0x00 : 0xFF;
  auto mix = [](unsigned light, unsigned black) { return static_cast<uint8_t>((light * black + 127) / 255); };
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned black = cmyk[3] ^ flip;
    bgr[0] = mix(cmyk[2] ^ flip, black);
    bgr[1] = mix(cmyk[1] ^ flip, black);
    bgr[2] = mix(cmyk[0] ^ flip, black);
  }
}

JDIMENSION ReadScanlines(Decompressor& jpeg, JSAMPROW* rows, JDIMENSION count) {
  JDIMENSION got = 0;
  jpeg.Run([&](jpeg_decompress_struct& info) { got = jpeg_read_scanlines(&info, rows, count); });
  // Only a suspending source returns no rows, and ours never suspends; never loop on it.
  if (got == 0) throw EInvalidGraphic(kNoProgress);
  return got;
}

// Told the percentage of rows decoded after each batch of rows.
using TRowsDone = std::function<void(uint8_t percentDone)>;

// Grey and colour rows land straight in the bitmap's scan lines; CMYK rows pass through a
// small staging buffer.
void ReadAllRows(Decompressor& jpeg, TBitmap& bitmap, bool cmyk, const TRowsDone& rowsDone) {
  jpeg_decompress_struct& info = jpeg.Info();
  const int width = bitmap.Width();
  const size_t stagingStride = cmyk ? static_cast<size_t>(width) * 4 : 0;
  std::vector<uint8_t> staging(stagingStride * kRowBatch);
  const bool inverted = info.saw_Adobe_marker != 0;
  JSAMPROW rows[kRowBatch];
  while (info.output_scanline < info.output_height) {
    const int first = static_cast<int>(info.output_scanline);
    const int count = std::min(kRowBatch, bitmap.Height() - first);
    for (int i = 0; i < count; ++i) {
      rows[i] = cmyk ? staging.data() + stagingStride * static_cast<size_t>(i) : bitmap.ScanLine(first + i);
    }
    const auto got = static_cast<int>(ReadScanlines(jpeg, rows, static_cast<JDIMENSION>(count)));
    if (cmyk) {
      for (int i = 0; i < got; ++i) CmykRowToBgr(rows[i], bitmap.ScanLine(first + i), width, inverted);
    }
    rowsDone(static_cast<uint8_t>(static_cast<int64_t>(first + got) * 100 / bitmap.Height()));
  }
}

// The orientation of the first APP1 segment that holds EXIF data; other APP1 segments (XMP)
// are passed over.
int OrientationOfSavedMarkers(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != kExifMarker) continue;
    const std::span<const uint8_t> payload(marker->data, marker->data_length);
    if (IsExifPayload(payload)) return ExifOrientationFromApp1(payload);
  }
  return kUprightOrientation;
}

// A colour profile too large for one marker is cut into APP2 markers that each start with
// "ICC_PROFILE", a zero byte, their sequence number (from 1) and the number of markers.
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kIccSignature[12] = "ICC_PROFILE";
constexpr size_t kIccHeaderBytes = sizeof kIccSignature + 2;

// The profile is the markers' data in sequence order. A set with a number missing or
// repeated, or markers that disagree on their count, holds no usable profile.
std::vector<uint8_t> AssembleIccProfile(jpeg_saved_marker_ptr marker) {
  std::vector<std::optional<std::span<const uint8_t>>> pieces;
  for (; marker != nullptr; marker = marker->next) {
    if (marker->marker != kIccMarker || marker->data_length < kIccHeaderBytes) continue;
    if (std::memcmp(marker->data, kIccSignature, sizeof kIccSignature) != 0) continue;
    const unsigned sequence = marker->data[sizeof kIccSignature];
    const unsigned count = marker->data[sizeof kIccSignature + 1];
    if (sequence == 0 || sequence > count) return {};
    if (pieces.empty()) pieces.resize(count);
    if (pieces.size() != count || pieces[sequence - 1]) return {};
    pieces[sequence - 1] = std::span<const uint8_t>(marker->data + kIccHeaderBytes, marker->data_length - kIccHeaderBytes);
  }
  std::vector<uint8_t> profile;
  for (const auto& piece : pieces) {
    if (!piece) return {};
    profile.insert(profile.end(), piece->begin(), piece->end());
  }
  return profile;
}

struct DecodeOutcome {
  int Warnings;      // libjpeg's warnings
  bool InputEnded;   // the file ended early: what was decoded is there, the rest grey
  int Orientation;   // EXIF orientation, 1 without one
  std::vector<uint8_t> IccProfile;
};

// libjpeg scales while it decodes by 1/2, 1/4 or 1/8: the smallest of them that keeps the
// longer side at least `longerSideAtLeast` long (0: full size).
unsigned ScaleDenominator(JDIMENSION width, JDIMENSION height, int longerSideAtLeast) {
  const JDIMENSION longer = std::max(width, height);
  for (const unsigned denominator : {8u, 4u, 2u}) {
    if (longerSideAtLeast > 0 && (longer + denominator - 1) / denominator >= static_cast<unsigned>(longerSideAtLeast))
      return denominator;
  }
  return 1;
}

// Decodes a whole JPEG stream into the bitmap.
DecodeOutcome Decode(TStream& stream, TBitmap& bitmap, int longerSideAtLeast, const TRowsDone& rowsDone) {
  Decompressor jpeg(stream);
  jpeg_decompress_struct& decompress = jpeg.Info();
  jpeg.Run([](jpeg_decompress_struct& info) {
    jpeg_save_markers(&info, kExifMarker, 0xFFFF);
    jpeg_save_markers(&info, kIccMarker, 0xFFFF);
    jpeg_read_header(&info, TRUE);
  });
  decompress.scale_num = 1;
  decompress.scale_denom = ScaleDenominator(decompress.image_width, decompress.image_height, longerSideAtLeast);
  const int orientation = OrientationOfSavedMarkers(decompress);
  std::vector<uint8_t> iccProfile = AssembleIccProfile(decompress.marker_list);
  const bool grey = decompress.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = decompress.jpeg_color_space == JCS_CMYK || decompress.jpeg_color_space == JCS_YCCK;
  decompress.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg.Run([](jpeg_decompress_struct& info) { jpeg_calc_output_dimensions(&info); });
  PrepareBitmap(bitmap, decompress.output_width, decompress.output_height, grey);
  jpeg.Run([](jpeg_decompress_struct& info) { jpeg_start_decompress(&info); });
  ReadAllRows(jpeg, bitmap, cmyk, rowsDone);
  jpeg.Run([](jpeg_decompress_struct& info) { jpeg_finish_decompress(&info); });
  return {jpeg.Warnings(), jpeg.InputEnded(), orientation, std::move(iccProfile)};
}

// ---------------------------------------------------------------------------------------------
// Encoding.

struct EncoderSettings {
  int Quality;
  bool Progressive;
  bool Grayscale;
};

struct EncoderInput {
  J_COLOR_SPACE ColorSpace;
  int Components;
};

// Bitmap layouts libjpeg-turbo reads as they are; other formats are widened to 24 bits first.
std::optional<EncoderInput> DirectInput(const TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case pf24bit:
      return EncoderInput{JCS_EXT_BGR, 3};
    case pf32bit:
    case pfDevice:
      return EncoderInput{JCS_EXT_BGRX, 4};
    case pf8bit:
      if (EffectivePalette(bitmap) == GreyPalette()) return EncoderInput{JCS_GRAYSCALE, 1};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void WriteAllRows(Compressor& jpeg, const TBitmap& bitmap) {
  JSAMPROW rows[kRowBatch];
  for (int first = 0; first < bitmap.Height();) {
    const int count = std::min(kRowBatch, bitmap.Height() - first);
    // libjpeg only reads input rows; its interface just is not const-correct.
    for (int i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(bitmap.ScanLine(first + i));
    JDIMENSION written = 0;
    jpeg.Run([&](jpeg_compress_struct& info) {
      written = jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(count));
    });
    if (written == 0) throw EInvalidGraphic(kNoProgress);
    first += static_cast<int>(written);
  }
}

void Encode(const TBitmap& bitmap, const EncoderInput& input, const EncoderSettings& settings, TStream& stream) {
  Compressor jpeg(stream);
  jpeg_compress_struct& target = jpeg.Info();
  target.image_width = static_cast<JDIMENSION>(bitmap.Width());
  target.image_height = static_cast<JDIMENSION>(bitmap.Height());
  target.input_components = input.Components;
  target.in_color_space = input.ColorSpace;
  jpeg.Run([&](jpeg_compress_struct& info) {
    jpeg_set_defaults(&info);
    if (settings.Grayscale) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, settings.Quality, TRUE);
    if (settings.Progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
  });
  WriteAllRows(jpeg, bitmap);
  jpeg.Run([](jpeg_compress_struct& info) { jpeg_finish_compress(&info); });
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::CanReadStream(TStream& stream) { return StreamStartsWith(stream, {0xFF, 0xD8, 0xFF}); }

void TJPEGImage::LoadFromStream(TStream& stream) {
  decodeWarnings_ = 0;
  orientation_ = kUprightOrientation;
  iccProfile_.clear();
  DecodeOutcome outcome{};
  Progress(psStarting, 0, false, TRect{}, "");
  try {
    outcome = Decode(stream, bitmap_, DecodeLongerSideAtLeast,
                     [this](uint8_t percentDone) { Progress(psRunning, percentDone, true, TRect{}, ""); });
  } catch (...) {
    bitmap_.ReleaseHandle();
    throw;
  }
  Progress(psEnding, 0, false, TRect{}, "");
  decodeWarnings_ = outcome.Warnings;
  orientation_ = outcome.Orientation;
  iccProfile_ = std::move(outcome.IccProfile);
  // The picture is kept: the user is told that part of it is missing.
  if (outcome.InputEnded) ReportWarning(kWarningCaption, kIncompleteFile);
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (bitmap_.Empty()) throw EInvalidGraphic(kCannotSaveEmpty);
  // jpeg_set_quality clamps the quality to 1..100 itself.
  const EncoderSettings settings{CompressionQuality, ProgressiveEncoding, Grayscale};
  if (const auto input = DirectInput(bitmap_)) {
    Encode(bitmap_, *input, settings, stream);
    return;
  }
  TBitmap rgb;
  rgb.Assign(bitmap_);
  rgb.SetPixelFormat(pf24bit);
  Encode(rgb, *DirectInput(rgb), settings, stream);
}

void TJPEGImage::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
    CompressionQuality = jpeg->CompressionQuality;
    ProgressiveEncoding = jpeg->ProgressiveEncoding;
    Grayscale = jpeg->Grayscale;
    bitmap_.Assign(jpeg->bitmap_);
    decodeWarnings_ = jpeg->decodeWarnings_;
    orientation_ = jpeg->orientation_;
    iccProfile_ = jpeg->iccProfile_;
    return;
  }
  bitmap_.Assign(source);
  decodeWarnings_ = 0;
  orientation_ = kUprightOrientation;
  iccProfile_ = source.IccProfile();
}

void TJPEGImage::AssignTo(TBitmap& dest) const { dest.Assign(bitmap_); }

void TJPEGImage::StandUpright() {
  OrientBitmap(bitmap_, orientation_);
  orientation_ = kUprightOrientation;
}

}  // namespace lumra
