// PNG output through libpng. libpng reports errors by calling a function that must not return;
// it longjmps back to the one setjmp, which sits in a frame that owns nothing, so the jump
// skips no destructor. Stream failures are caught in the write callback and rethrown once
// libpng is out of the way, so no C++ exception unwinds through libpng's C frames.
#include "platform/png_file.h"

#include <png.h>

#include <exception>
#include <memory>
#include <vector>

#include "platform/exceptions.h"

namespace lumra {

namespace {

struct WriteContext {
  TStream* Stream = nullptr;
  std::exception_ptr StreamFailure;
  std::string LibpngMessage;
};

WriteContext& ContextOf(png_structp png) { return *static_cast<WriteContext*>(png_get_error_ptr(png)); }

void WriteData(png_structp png, png_bytep data, size_t length) {
  WriteContext& context = ContextOf(png);
  try {
    context.Stream->WriteBuffer(data, static_cast<int64_t>(length));
    return;
  } catch (...) {
    context.StreamFailure = std::current_exception();
  }
  png_error(png, "stream write failed");
}

void FlushData(png_structp) {}

[[noreturn]] void ErrorExit(png_structp png, png_const_charp message) {
  ContextOf(png).LibpngMessage = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Keywords are 1 to 79 printable Latin-1 characters without leading, trailing or double spaces.
bool IsValidKeyword(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 32 || (c > 126 && c < 161)) return false;
    if (c == ' ' && key[i + 1] == ' ') return false;
  }
  return true;
}

std::vector<png_text> TextChunks(std::span<const TPngText> texts) {
  std::vector<png_text> chunks;
  for (const TPngText& text : texts) {
    if (!IsValidKeyword(text.Key) || text.Text.find('\0') != std::string::npos)
      throw EInvalidGraphicOperation("Invalid PNG text keyword or text: " + text.Key);
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(text.Key.c_str());
    chunk.text = const_cast<char*>(text.Text.c_str());
    chunk.text_length = text.Text.size();
    chunks.push_back(chunk);
  }
  return chunks;
}

// Everything the libpng calls need, prepared before the setjmp.
struct ImageParts {
  const TBitmap* Pixels = nullptr;  // pf24bit or pf32bit
  int Channels = 3;
  png_text* Texts = nullptr;
  int TextCount = 0;
  uint8_t* Row = nullptr;  // Width() * Channels bytes
};

// Blue, green, red (and a fourth byte) to red, green, blue (and alpha); 24-bit rows gain an
// opaque alpha when one is asked for.
void ConvertRow(const TBitmap& pixels, int row, int channels, uint8_t* out) {
  const uint8_t* in = pixels.ScanLine(row);
  const int inBytes = pixels.PixelFormat() == pf32bit ? 4 : 3;
  for (int x = 0; x < pixels.Width(); ++x, in += inBytes, out += channels) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (channels == 4) out[3] = inBytes == 4 ? in[3] : 255;
  }
}

bool WriteImage(png_structp png, png_infop info, const ImageParts& parts) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const TBitmap& pixels = *parts.Pixels;
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.Width()), static_cast<png_uint_32>(pixels.Height()), 8,
               parts.Channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (parts.TextCount > 0) png_set_text(png, info, parts.Texts, parts.TextCount);
  png_write_info(png, info);
  for (int row = 0; row < pixels.Height(); ++row) {
    ConvertRow(pixels, row, parts.Channels, parts.Row);
    png_write_row(png, parts.Row);
  }
  png_write_end(png, info);
  return true;
}

struct WriteStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&Png, &Info); }
};

}  // namespace

void WritePngFile(const TBitmap& bitmap, TStream& stream, TPngChannels channels, std::span<const TPngText> texts) {
  if (bitmap.Empty()) throw EInvalidGraphicOperation("Cannot save an empty bitmap.");
  std::vector<png_text> chunks = TextChunks(texts);

  TBitmap widened;
  const TBitmap* pixels = &bitmap;
  if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pf32bit) {
    widened.Assign(bitmap);
    widened.SetPixelFormat(pf32bit);
    pixels = &widened;
  }
  const int channelCount = channels == TPngChannels::RGBA ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()) * channelCount);

  WriteContext context;
  context.Stream = &stream;
  WriteStructs structs;
  structs.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, ErrorExit, IgnoreWarning);
  if (structs.Png != nullptr) structs.Info = png_create_info_struct(structs.Png);
  if (structs.Info == nullptr) throw EOutOfResources("Out of memory while writing a PNG file.");
  png_set_write_fn(structs.Png, &context, WriteData, FlushData);

  const ImageParts parts{pixels, channelCount, chunks.data(), static_cast<int>(chunks.size()), row.data()};
  if (WriteImage(structs.Png, structs.Info, parts)) return;
  if (context.StreamFailure) std::rethrow_exception(context.StreamFailure);
  throw EWriteError("Cannot write the PNG file: " + context.LibpngMessage);
}

void SavePngFile(const TBitmap& bitmap, const std::string& fileName, TPngChannels channels,
                 std::span<const TPngText> texts, TCommitMode commit) {
  if (bitmap.Empty()) throw EInvalidGraphicOperation("Cannot save an empty bitmap.");
  TAtomicFileStream stream(fileName);
  WritePngFile(bitmap, stream, channels, texts);
  stream.Commit(commit);
}

}  // namespace lumra
