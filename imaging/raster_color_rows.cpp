// The colour manager's row routines: one row of file samples into one bitmap row. They are
// the inner loop of every reader, so each one decides how to read, adapt and write its
// samples once per row and then runs a loop specialised for that choice.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "imaging/raster_color.h"
#include "platform/byte_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumra {

namespace {

// ---- Walking a row -----------------------------------------------------------------------

bool IsSelected(uint8_t mask, uint32_t pixel) { return (mask & (0x80u >> (pixel & 7))) != 0; }

// Calls convert(i) for each pixel i the mask selects. convert consumes the next source pixel,
// so the source moves on over selected pixels only, while i names the target position.
template <class Convert>
inline void ForSelectedPixels(uint32_t pixelCount, uint8_t mask, Convert&& convert) {
  if (mask == 0xFF) {
    for (uint32_t i = 0; i < pixelCount; ++i) convert(i);
    return;
  }
  for (uint32_t i = 0; i < pixelCount; ++i) {
    if (IsSelected(mask, i)) convert(i);
  }
}

// Turns a run-time flag into a compile-time one for the loop that follows.
template <class Body>
void WithFlag(bool flag, Body&& body) {
  if (flag) {
    body(std::true_type{});
  } else {
    body(std::false_type{});
  }
}

// ---- Samples -----------------------------------------------------------------------------

inline uint8_t WordToByte(uint32_t value) { return static_cast<uint8_t>(value * 255 / 65535); }
inline uint8_t ClampToByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// 16-bit samples are little-endian unless the source says its words are swapped.
enum class SampleKind { Byte, Word, SwappedWord };

template <SampleKind Kind>
inline uint32_t LoadSample(const uint8_t* p) {
  if constexpr (Kind == SampleKind::Byte) {
    return *p;
  } else if constexpr (Kind == SampleKind::Word) {
    return LoadLE16(p);
  } else {
    return LoadBE16(p);
  }
}

// A sample brought to 8 bits as v * 255 div 65535.
template <SampleKind Kind>
inline uint8_t LoadSampleAsByte(const uint8_t* p) {
  if constexpr (Kind == SampleKind::Byte) {
    return *p;
  } else {
    return WordToByte(LoadSample<Kind>(p));
  }
}

// The colour routines read 8- and 16-bit samples; other depths leave the row untouched.
// Every scheme honours the byte order the source declares: big-endian CMYK or YCbCr words
// read as stored would give the wrong colours.
std::optional<SampleKind> ColorSampleKind(unsigned bits, TRowOptions sourceOptions) {
  if (bits == 8) return SampleKind::Byte;
  if (bits == 16) return sourceOptions.contains(roSwapBytes) ? SampleKind::SwappedWord : SampleKind::Word;
  return std::nullopt;
}

template <SampleKind Kind>
using SampleKindConstant = std::integral_constant<SampleKind, Kind>;

template <class Body>
void WithSampleKind(SampleKind kind, Body&& body) {
  switch (kind) {
    case SampleKind::Byte:
      body(SampleKindConstant<SampleKind::Byte>{});
      break;
    case SampleKind::Word:
      body(SampleKindConstant<SampleKind::Word>{});
      break;
    case SampleKind::SwappedWord:
      body(SampleKindConstant<SampleKind::SwappedWord>{});
      break;
  }
}

constexpr unsigned BytesPerSample(SampleKind kind) { return kind == SampleKind::Byte ? 1 : 2; }

// Where the samples of the next source pixel lie. An interleaved row is walked as planes
// that start one sample apart and step over whole pixels, so one loop serves both layouts.
class SampleCursor {
 public:
  SampleCursor(const void* const* sources, size_t sourceCount, unsigned samplesPerPixel, unsigned bytesPerSample) {
    if (sourceCount == 1) {
      const auto* row = static_cast<const uint8_t*>(sources[0]);
      for (unsigned k = 0; k < samplesPerPixel; ++k) plane_[k] = row + k * bytesPerSample;
      step_ = samplesPerPixel * bytesPerSample;
    } else {
      for (unsigned k = 0; k < samplesPerPixel; ++k) plane_[k] = static_cast<const uint8_t*>(sources[k]);
      step_ = bytesPerSample;
    }
  }

  const uint8_t* operator[](unsigned sample) const { return plane_[sample] + offset_; }
  void Advance() { offset_ += step_; }

 private:
  std::array<const uint8_t*, 4> plane_{};
  size_t step_ = 0;
  size_t offset_ = 0;
};

// ---- Colour targets ----------------------------------------------------------------------

// What becomes of the fourth byte of a target pixel.
enum class TargetAlpha {
  None,   // the target has three bytes per pixel
  Keep,   // four bytes, the fourth left as it is
  Carry,  // four bytes, the fourth taken from the source's alpha
  Unassociate,  // as Carry, the colours divided by the alpha they were multiplied by
};

constexpr unsigned TargetBytes(TargetAlpha alpha) { return alpha == TargetAlpha::None ? 3 : 4; }

TargetAlpha ChooseTargetAlpha(TRowOptions sourceOptions, TRowOptions targetOptions) {
  if (!targetOptions.contains(roWithAlpha)) return TargetAlpha::None;
  if (!sourceOptions.contains(roWithAlpha)) return TargetAlpha::Keep;
  return sourceOptions.contains(roAssociatedAlpha) ? TargetAlpha::Unassociate : TargetAlpha::Carry;
}

template <class Body>
void WithTargetAlpha(TargetAlpha alpha, Body&& body) {
  switch (alpha) {
    case TargetAlpha::None:
      body(std::integral_constant<TargetAlpha, TargetAlpha::None>{});
      break;
    case TargetAlpha::Keep:
      body(std::integral_constant<TargetAlpha, TargetAlpha::Keep>{});
      break;
    case TargetAlpha::Carry:
      body(std::integral_constant<TargetAlpha, TargetAlpha::Carry>{});
      break;
    case TargetAlpha::Unassociate:
      body(std::integral_constant<TargetAlpha, TargetAlpha::Unassociate>{});
      break;
  }
}

template <bool ReverseOrder>
inline void StoreColor(uint8_t* out, uint8_t first, uint8_t second, uint8_t third) {
  out[0] = ReverseOrder ? third : first;
  out[1] = second;
  out[2] = ReverseOrder ? first : third;
}

struct Color {
  uint8_t red, green, blue;
};

// The pixels of a row whose colour is computed from its source samples (CMYK, L*a*b*, YCC);
// the fourth byte of a 4-byte target is left as it is.
template <bool ReverseOrder, unsigned PixelBytes, class Compute>
void WriteComputedPixels(SampleCursor source, uint8_t* target, uint32_t pixelCount, uint8_t mask,
                         Compute&& compute) {
  ForSelectedPixels(pixelCount, mask, [&](uint32_t i) {
    const Color color = compute(source);
    StoreColor<ReverseOrder>(target + size_t{i} * PixelBytes, color.red, color.green, color.blue);
    source.Advance();
  });
}

template <bool ReverseOrder, class Compute>
void WriteComputedRow(const SampleCursor& source, uint8_t* target, uint32_t pixelCount, uint8_t mask,
                      TRowOptions targetOptions, Compute&& compute) {
  WithFlag(targetOptions.contains(roWithAlpha), [&](auto targetAlpha) {
    constexpr unsigned pixelBytes = decltype(targetAlpha)::value ? 4 : 3;
    WriteComputedPixels<ReverseOrder, pixelBytes>(source, target, pixelCount, mask, compute);
  });
}

// ---- RGB and BGR -------------------------------------------------------------------------

// 8-bit interleaved pixels of the same size on both sides, every pixel, no gamma: a plain
// copy, or a swap of the first and third byte.
void SwapFirstAndThird3Bytewise(const uint8_t* source, uint8_t* target, size_t firstByte, size_t byteCount) {
  for (size_t i = firstByte; i < byteCount; i += 3) {
    const uint8_t first = source[i], second = source[i + 1], third = source[i + 2];
    target[i] = third;
    target[i + 1] = second;
    target[i + 2] = first;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per byte shuffle. Each 16-byte store also writes the next pixel's first byte
// unswapped; the next step (or the byte-wise tail) writes it again, so source and target
// must not overlap, which ConvertRow requires anyway.
__attribute__((target("ssse3"))) void SwapFirstAndThird3Shuffled(const uint8_t* source, uint8_t* target,
                                                                 size_t byteCount) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 16 <= byteCount; i += 15) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_shuffle_epi8(pixels, order));
  }
  SwapFirstAndThird3Bytewise(source, target, i, byteCount);
}

bool HaveByteShuffle() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

// The baseline instruction set has no byte shuffle: use one where the processor has it.
void SwapFirstAndThird3(const uint8_t* source, uint8_t* target, uint32_t pixelCount) {
  const size_t byteCount = size_t{pixelCount} * 3;
#if defined(__x86_64__) || defined(__i386__)
  if (HaveByteShuffle()) return SwapFirstAndThird3Shuffled(source, target, byteCount);
#endif
  SwapFirstAndThird3Bytewise(source, target, 0, byteCount);
}

// Four-byte pixels move as whole words: the bytes at offsets 1 and 3 stay, those at 0 and 2
// trade places. Blocks of a fixed size let the compiler use vector registers at -O2.
inline uint32_t SwapBytesZeroAndTwo(uint32_t pixel) {
  constexpr uint32_t kept = std::endian::native == std::endian::little ? 0xFF00FF00u : 0x00FF00FFu;
  constexpr uint32_t low = ~kept & 0xFFFFu;
  return (pixel & kept) | (pixel >> 16 & low) | (pixel & low) << 16;
}

inline void SwapPixelWord(const uint8_t* source, uint8_t* target) {
  uint32_t pixel;
  std::memcpy(&pixel, source, 4);
  pixel = SwapBytesZeroAndTwo(pixel);
  std::memcpy(target, &pixel, 4);
}

void SwapFirstAndThird4(const uint8_t* __restrict source, uint8_t* __restrict target, uint32_t pixelCount) {
  constexpr size_t block = 16;
  size_t i = 0;
  for (; i + block <= pixelCount; i += block) {
    for (size_t k = 0; k < block; ++k) SwapPixelWord(source + (i + k) * 4, target + (i + k) * 4);
  }
  for (; i < pixelCount; ++i) SwapPixelWord(source + i * 4, target + i * 4);
}

template <bool ReverseOrder>
void MoveBytePixels(const uint8_t* source, uint8_t* target, uint32_t pixelCount, unsigned pixelBytes) {
  if (!ReverseOrder) {
    std::memcpy(target, source, size_t{pixelCount} * pixelBytes);
  } else if (pixelBytes == 3) {
    SwapFirstAndThird3(source, target, pixelCount);
  } else {
    SwapFirstAndThird4(source, target, pixelCount);
  }
}

// A big-endian word brought to 8 bits as v * 255 div 65535, which is v div 257: the high byte,
// less one where the low byte is the smaller (high * 257 <= v exactly when low >= high). No
// multiplication, so the loop below runs on plain byte compares.
inline uint8_t BigEndianWordToByte(const uint8_t* word) { return static_cast<uint8_t>(word[0] - (word[1] < word[0])); }

// 16-bit big-endian interleaved pixels (3 or 4 samples) to 8-bit ones of as many bytes, every
// pixel, no gamma.
template <bool ReverseOrder, unsigned PixelBytes>
void NarrowBigEndianPixels(const uint8_t* __restrict source, uint8_t* __restrict target, uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, source += 2 * PixelBytes, target += PixelBytes) {
    StoreColor<ReverseOrder>(target, BigEndianWordToByte(source), BigEndianWordToByte(source + 2),
                             BigEndianWordToByte(source + 4));
    if constexpr (PixelBytes == 4) target[3] = BigEndianWordToByte(source + 6);
  }
}

// A colour sample brought to 8 bits and, when asked for, through the gamma table.
template <SampleKind Kind, bool Gamma>
inline uint8_t LoadColorSample(const uint8_t* sample, [[maybe_unused]] const uint8_t* gammaTable) {
  const uint8_t value = LoadSampleAsByte<Kind>(sample);
  if constexpr (Gamma) {
    return gammaTable[value];
  } else {
    return value;
  }
}

// A colour sample that was multiplied by `alpha`, divided by it again (rounded, at most the
// top value; nothing is left of a colour without alpha), then brought to 8 bits.
template <SampleKind Kind>
inline uint8_t UnassociatedSample(const uint8_t* sample, uint32_t alpha) {
  constexpr uint32_t top = Kind == SampleKind::Byte ? 255 : 65535;
  if (alpha == 0) return 0;
  const uint32_t straight = std::min(top, (LoadSample<Kind>(sample) * top + alpha / 2) / alpha);  // fits 32 bits
  return Kind == SampleKind::Byte ? static_cast<uint8_t>(straight) : WordToByte(straight);
}

template <bool ReverseOrder, SampleKind Kind, bool Gamma, TargetAlpha Alpha>
void ConvertRGBPixels(SampleCursor source, uint8_t* target, uint32_t pixelCount, uint8_t mask,
                      const uint8_t* gammaTable) {
  ForSelectedPixels(pixelCount, mask, [&](uint32_t i) {
    uint8_t* out = target + size_t{i} * TargetBytes(Alpha);
    [[maybe_unused]] uint32_t alpha = 0;
    if constexpr (Alpha == TargetAlpha::Unassociate) alpha = LoadSample<Kind>(source[3]);
    const auto colorSample = [&](const uint8_t* sample) -> uint8_t {
      if constexpr (Alpha == TargetAlpha::Unassociate) {
        const uint8_t value = UnassociatedSample<Kind>(sample, alpha);
        return Gamma ? gammaTable[value] : value;
      } else {
        return LoadColorSample<Kind, Gamma>(sample, gammaTable);
      }
    };
    StoreColor<ReverseOrder>(out, colorSample(source[0]), colorSample(source[1]), colorSample(source[2]));
    if constexpr (Alpha == TargetAlpha::Carry || Alpha == TargetAlpha::Unassociate) {
      out[3] = LoadSampleAsByte<Kind>(source[3]);
    }
    source.Advance();
  });
}

// ---- CMYK --------------------------------------------------------------------------------

template <SampleKind Kind>
inline uint8_t CMYKComponent(uint32_t color, uint32_t black) {
  if constexpr (Kind == SampleKind::Byte) {
    // 255 - c - k + c * k div 255 is exactly (255 - c) * (255 - k) div 255, always in 0..255;
    // the division by 255 as shifts holds for every product up to 255 * 255.
    const uint32_t product = (255 - color) * (255 - black);
    return static_cast<uint8_t>((product + 1 + (product >> 8)) >> 8);
  } else {
    const uint32_t overlap = color * black / 65535;
    const uint32_t ink = (color + black - overlap) * 255 / 65535;
    return ClampToByte(255 - static_cast<int>(ink));
  }
}

// Interleaved 8-bit CMYK into 3-byte pixels, every pixel: (255 - v) * (255 - k) div 255 per
// colour, four pixels per step with 16-bit products where the processor has a byte shuffle.
template <bool ReverseOrder>
void CMYKBytesToColorBytewise(const uint8_t* source, uint8_t* target, size_t first, size_t pixelCount) {
  for (size_t i = first; i < pixelCount; ++i) {
    const uint8_t* pixel = source + i * 4;
    StoreColor<ReverseOrder>(target + i * 3, CMYKComponent<SampleKind::Byte>(pixel[0], pixel[3]),
                             CMYKComponent<SampleKind::Byte>(pixel[1], pixel[3]),
                             CMYKComponent<SampleKind::Byte>(pixel[2], pixel[3]));
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) inline __m128i InkProducts(__m128i inverted) {
  // each pixel's (255 - v) times its own (255 - k), divided by 255
  const __m128i black = _mm_shufflehi_epi16(_mm_shufflelo_epi16(inverted, 0xFF), 0xFF);
  const __m128i product = _mm_mullo_epi16(inverted, black);
  const __m128i one = _mm_set1_epi16(1);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, one), _mm_srli_epi16(product, 8)), 8);
}

// Each 16-byte store also writes four bytes past the four pixels; the next step (or the tail)
// writes them again, so the loop stops while 6 pixels remain.
template <bool ReverseOrder>
__attribute__((target("ssse3"))) void CMYKBytesToColorShuffled(const uint8_t* source, uint8_t* target,
                                                               size_t pixelCount) {
  const __m128i order = ReverseOrder ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                     : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 6 <= pixelCount; i += 4) {
    const __m128i inverted =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 4)), all);
    const __m128i low = InkProducts(_mm_unpacklo_epi8(inverted, zero));
    const __m128i high = InkProducts(_mm_unpackhi_epi8(inverted, zero));
    const __m128i colors = _mm_shuffle_epi8(_mm_packus_epi16(low, high), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 3), colors);
  }
  CMYKBytesToColorBytewise<ReverseOrder>(source, target, i, pixelCount);
}
#endif

template <bool ReverseOrder>
void CMYKBytesToColor(const uint8_t* source, uint8_t* target, uint32_t pixelCount) {
#if defined(__x86_64__) || defined(__i386__)
  if (HaveByteShuffle()) return CMYKBytesToColorShuffled<ReverseOrder>(source, target, pixelCount);
#endif
  CMYKBytesToColorBytewise<ReverseOrder>(source, target, 0, pixelCount);
}

// ---- CIE L*a*b* --------------------------------------------------------------------------

// What the samples mean under the row's options: L* from 0 to 100 (or the value itself), a*
// and b* signed or biased by half their range. 16-bit samples keep their full precision.
class LabSampleReader {
 public:
  explicit LabSampleReader(TRowOptions options)
      : byteScale_(options.contains(roLabByteScale)), biased_(options.contains(roLabBiasedChroma)) {}

  template <SampleKind Kind>
  double Lightness(const uint8_t* sample) const {
    const double value = LoadSample<Kind>(sample);
    if constexpr (Kind == SampleKind::Byte) {
      return byteScale_ ? value * (100.0 / 255) : value;
    } else {
      return byteScale_ ? value * (100.0 / 65535) : value / 256;
    }
  }

  template <SampleKind Kind>
  double Chroma(const uint8_t* sample) const {
    const uint32_t value = LoadSample<Kind>(sample);
    if constexpr (Kind == SampleKind::Byte) {
      return biased_ ? static_cast<double>(value) - 128 : static_cast<int8_t>(value);
    } else {
      return (biased_ ? static_cast<double>(value) - 32768 : static_cast<int16_t>(value)) / 256;
    }
  }

 private:
  bool byteScale_;
  bool biased_;
};

// sRGB's transfer curve from linear light to bytes, rounded exactly: a coarse table gives the
// byte at the start of each of 4096 steps of linear light, and the thresholds carry it on
// where the curve reaches the next byte within the step.
class SRGBEncoder {
 public:
  SRGBEncoder() {
    for (unsigned k = 0; k < 255; ++k) nextByteStart_[k] = Decode((k + 0.5) / 255);
    nextByteStart_[255] = 2;  // never reached
    unsigned byte = 0;
    for (unsigned step = 0; step < kSteps; ++step) {
      while (step / double{kSteps} >= nextByteStart_[byte]) ++byte;
      stepStart_[step] = static_cast<uint8_t>(byte);
    }
  }

  uint8_t operator()(double linear) const {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 255;
    unsigned byte = stepStart_[static_cast<size_t>(linear * kSteps)];
    while (linear >= nextByteStart_[byte]) ++byte;
    return static_cast<uint8_t>(byte);
  }

 private:
  static constexpr unsigned kSteps = 4096;  // the curve rises by less than one byte per step

  static double Decode(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
  }

  std::array<uint8_t, kSteps> stepStart_{};
  std::array<double, 256> nextByteStart_{};  // the linear value from which byte k + 1 is nearer
};

const SRGBEncoder& TheSRGBEncoder() {
  static const SRGBEncoder encoder;
  return encoder;
}

// The inverse of CIE's companding function: the ratio of a tristimulus value to the white's.
inline double LabRatio(double f) {
  constexpr double delta = 6.0 / 29;
  return f > delta ? f * f * f : 3 * delta * delta * (f - 4.0 / 29);
}

// L*a*b* through XYZ relative to the white, then linear sRGB by `toLinearRGB` (which adapts
// that white to sRGB's own), then sRGB's transfer curve.
inline Color LabToColor(double lightness, double a, double b, const std::array<double, 9>& toLinearRGB,
                        const SRGBEncoder& encode) {
  const double fy = (lightness + 16) / 116;
  const double x = LabRatio(fy + a / 500);
  const double y = LabRatio(fy);
  const double z = LabRatio(fy - b / 200);
  const std::array<double, 9>& m = toLinearRGB;
  return {encode(m[0] * x + m[1] * y + m[2] * z), encode(m[3] * x + m[4] * y + m[5] * z),
          encode(m[6] * x + m[7] * y + m[8] * z)};
}

// ---- Grey and indexed samples ------------------------------------------------------------

// Samples of 1 to 8 bits packed from the most significant bit, read one after the other.
class PackedSampleReader {
 public:
  PackedSampleReader(const uint8_t* row, unsigned bits) : row_(row), bits_(bits), valueMask_((1u << bits) - 1) {}

  uint32_t operator()() {
    const size_t byte = bitPosition_ >> 3;
    const unsigned used = bitPosition_ & 7;
    uint32_t window = uint32_t{row_[byte]} << 8;
    if (used + bits_ > 8) window |= row_[byte + 1];  // the sample runs on into the next byte
    bitPosition_ += bits_;
    return (window >> (16 - used - bits_)) & valueMask_;
  }

 private:
  const uint8_t* row_;
  size_t bitPosition_ = 0;
  unsigned bits_;
  uint32_t valueMask_;
};

// Writes pixel i into a field of 1 to 8 bits; each byte holds 8 div bits fields from its
// most significant bit on, and the bits around the field are kept.
class PackedSampleWriter {
 public:
  PackedSampleWriter(uint8_t* row, unsigned bits)
      : row_(row), bits_(bits), fieldMask_((1u << bits) - 1), fieldsPerByteLog2_(bits == 1 ? 3 : bits == 2 ? 2 : bits <= 4 ? 1 : 0) {}

  void operator()(uint32_t pixel, uint32_t value) const {
    uint8_t& byte = row_[pixel >> fieldsPerByteLog2_];
    const uint32_t field = pixel & ((1u << fieldsPerByteLog2_) - 1);
    const unsigned shift = 8 - bits_ * (field + 1);
    byte = static_cast<uint8_t>((byte & ~(fieldMask_ << shift)) | (value << shift));
  }

 private:
  uint8_t* row_;
  unsigned bits_;
  uint32_t fieldMask_;
  unsigned fieldsPerByteLog2_;
};

// Whole bytes or words, step bytes apart (a grey sample may be followed by its alpha).
class ByteSampleReader {
 public:
  ByteSampleReader(const uint8_t* row, size_t step) : row_(row), step_(step) {}
  uint32_t operator()() {
    const uint32_t value = *row_;
    row_ += step_;
    return value;
  }

 private:
  const uint8_t* row_;
  size_t step_;
};

template <bool Swapped>
class WordSampleReader {
 public:
  WordSampleReader(const uint8_t* row, size_t step) : row_(row), step_(step) {}
  uint32_t operator()() {
    const uint32_t value = Swapped ? LoadBE16(row_) : LoadLE16(row_);
    row_ += step_;
    return value;
  }

 private:
  const uint8_t* row_;
  size_t step_;
};

class ByteSampleWriter {
 public:
  explicit ByteSampleWriter(uint8_t* row) : row_(row) {}
  void operator()(uint32_t pixel, uint32_t value) const { row_[pixel] = static_cast<uint8_t>(value); }

 private:
  uint8_t* row_;
};

template <bool Swapped>
class WordSampleWriter {
 public:
  explicit WordSampleWriter(uint8_t* row) : row_(row) {}
  void operator()(uint32_t pixel, uint32_t value) const {
    uint8_t* word = row_ + size_t{pixel} * 2;
    if (Swapped) {
      StoreBE16(word, static_cast<uint16_t>(value));
    } else {
      StoreLE16(word, static_cast<uint16_t>(value));
    }
  }

 private:
  uint8_t* row_;
};

template <class Reader, class Scale, class Writer>
void TransferSamples(Reader read, Scale&& scale, Writer write, uint32_t pixelCount, uint8_t mask) {
  ForSelectedPixels(pixelCount, mask, [&](uint32_t i) { write(i, scale(read())); });
}

const auto kUnscaled = [](uint32_t value) { return value; };

uint32_t TopValue(unsigned bits) { return (uint32_t{1} << bits) - 1; }

// value * top(to) div top(from) for every value of a packed source depth.
template <class Value>
std::array<Value, 256> IndexScaleTable(unsigned fromBits, unsigned toBits) {
  std::array<Value, 256> table{};
  const uint32_t fromTop = TopValue(fromBits), toTop = TopValue(toBits);
  for (uint32_t value = 0; value <= fromTop; ++value) table[value] = static_cast<Value>(value * toTop / fromTop);
  return table;
}

}  // namespace

// ---- The colour family -------------------------------------------------------------------

template <bool ReverseOrder>
void TColorManager::ConvertRGBLike(const void* const* sources, void* target, uint32_t pixelCount,
                                   uint8_t mask) const {
  const std::optional<SampleKind> kind = ColorSampleKind(sourceSampleBits_, sourceOptions_);
  if (!kind) return;
  auto* out = static_cast<uint8_t*>(target);
  const bool gamma = targetOptions_.contains(roGammaCorrect);
  const TargetAlpha alpha = ChooseTargetAlpha(sourceOptions_, targetOptions_);
  const unsigned samplesPerPixel = sourceOptions_.contains(roWithAlpha) ? 4 : 3;
  if (mask == 0xFF && *kind == SampleKind::Byte && !gamma && sourcePlanes_ == 1 &&
      samplesPerPixel == TargetBytes(alpha) && alpha != TargetAlpha::Unassociate) {
    MoveBytePixels<ReverseOrder>(static_cast<const uint8_t*>(sources[0]), out, pixelCount, samplesPerPixel);
    return;
  }
  if (mask == 0xFF && *kind == SampleKind::SwappedWord && !gamma && sourcePlanes_ == 1 &&
      samplesPerPixel == TargetBytes(alpha) && alpha != TargetAlpha::Unassociate) {
    const auto* source = static_cast<const uint8_t*>(sources[0]);
    if (samplesPerPixel == 3) return NarrowBigEndianPixels<ReverseOrder, 3>(source, out, pixelCount);
    return NarrowBigEndianPixels<ReverseOrder, 4>(source, out, pixelCount);
  }
  const SampleCursor cursor(sources, sourcePlanes_, samplesPerPixel, BytesPerSample(*kind));
  WithSampleKind(*kind, [&](auto sampleKind) {
    WithFlag(gamma, [&](auto withGamma) {
      WithTargetAlpha(alpha, [&](auto targetAlpha) {
        ConvertRGBPixels<ReverseOrder, decltype(sampleKind)::value, decltype(withGamma)::value,
                         decltype(targetAlpha)::value>(cursor, out, pixelCount, mask, gammaTable_.data());
      });
    });
  });
}

template <bool ReverseOrder>
void TColorManager::ConvertCMYK(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const {
  const std::optional<SampleKind> kind = ColorSampleKind(sourceSampleBits_, sourceOptions_);
  if (!kind) return;
  const bool invertedInk = sourceOptions_.contains(roInvertedInk);
  if (*kind == SampleKind::Byte && sourcePlanes_ == 1 && mask == 0xFF && !targetOptions_.contains(roWithAlpha) &&
      !invertedInk) {
    return CMYKBytesToColor<ReverseOrder>(static_cast<const uint8_t*>(sources[0]), static_cast<uint8_t*>(target),
                                          pixelCount);
  }
  const SampleCursor cursor(sources, sourcePlanes_, 4, BytesPerSample(*kind));
  WithSampleKind(*kind, [&](auto sampleKind) {
    constexpr SampleKind kindValue = decltype(sampleKind)::value;
    WithFlag(invertedInk, [&](auto inverted) {
      // Inverted ink counts down from the top value: every bit of the sample flips.
      const auto ink = [](const uint8_t* sample) {
        constexpr uint32_t top = kindValue == SampleKind::Byte ? 0xFF : 0xFFFF;
        const uint32_t value = LoadSample<kindValue>(sample);
        return decltype(inverted)::value ? top - value : value;
      };
      WriteComputedRow<ReverseOrder>(cursor, static_cast<uint8_t*>(target), pixelCount, mask, targetOptions_,
                                     [&ink](const SampleCursor& source) {
                                       const uint32_t black = ink(source[3]);
                                       return Color{CMYKComponent<kindValue>(ink(source[0]), black),
                                                    CMYKComponent<kindValue>(ink(source[1]), black),
                                                    CMYKComponent<kindValue>(ink(source[2]), black)};
                                     });
    });
  });
}

template <bool ReverseOrder>
void TColorManager::ConvertLab(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const {
  const std::optional<SampleKind> kind = ColorSampleKind(sourceSampleBits_, sourceOptions_);
  if (!kind) return;
  const LabSampleReader samples(sourceOptions_);
  const SRGBEncoder& encode = TheSRGBEncoder();
  const SampleCursor cursor(sources, sourcePlanes_, 3, BytesPerSample(*kind));
  WithSampleKind(*kind, [&](auto sampleKind) {
    constexpr SampleKind kindValue = decltype(sampleKind)::value;
    WriteComputedRow<ReverseOrder>(cursor, static_cast<uint8_t*>(target), pixelCount, mask, targetOptions_,
                                   [&](const SampleCursor& source) {
                                     return LabToColor(samples.Lightness<kindValue>(source[0]),
                                                       samples.Chroma<kindValue>(source[1]),
                                                       samples.Chroma<kindValue>(source[2]), labToLinearRGB_, encode);
                                   });
  });
}

template <bool ReverseOrder>
void TColorManager::ConvertYCC(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) const {
  const std::optional<SampleKind> kind = ColorSampleKind(sourceSampleBits_, sourceOptions_);
  if (!kind) return;
  const int* crToRed = crToRed_.data();
  const int* cbToBlue = cbToBlue_.data();
  const int* crToGreen = crToGreen_.data();
  const int* cbToGreen = cbToGreen_.data();
  const SampleCursor cursor(sources, sourcePlanes_, 3, BytesPerSample(*kind));
  WithSampleKind(*kind, [&](auto sampleKind) {
    constexpr SampleKind kindValue = decltype(sampleKind)::value;
    WriteComputedRow<ReverseOrder>(
        cursor, static_cast<uint8_t*>(target), pixelCount, mask, targetOptions_, [&](const SampleCursor& source) {
          const int luma = LoadSampleAsByte<kindValue>(source[0]);
          const uint8_t cb = LoadSampleAsByte<kindValue>(source[1]);
          const uint8_t cr = LoadSampleAsByte<kindValue>(source[2]);
          return Color{ClampToByte(luma + crToRed[cr]), ClampToByte(luma + cbToGreen[cb] + crToGreen[cr]),
                       ClampToByte(luma + cbToBlue[cb])};
        });
  });
}

void TColorManager::RowRGBToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertRGBLike<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowRGBToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertRGBLike<false>(sources, target, pixelCount, mask);
}
void TColorManager::RowBGRToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertRGBLike<false>(sources, target, pixelCount, mask);
}
void TColorManager::RowBGRToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertRGBLike<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowCMYKToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertCMYK<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowCMYKToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertCMYK<false>(sources, target, pixelCount, mask);
}
void TColorManager::RowLabToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertLab<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowLabToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertLab<false>(sources, target, pixelCount, mask);
}
// YCbCr and Photo YCC differ only in the tables the selection built.
void TColorManager::RowYCbCrToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertYCC<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowYCbCrToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertYCC<false>(sources, target, pixelCount, mask);
}
void TColorManager::RowPhotoYCCToBGR(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertYCC<true>(sources, target, pixelCount, mask);
}
void TColorManager::RowPhotoYCCToRGB(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  ConvertYCC<false>(sources, target, pixelCount, mask);
}

// ---- The grey and indexed family ---------------------------------------------------------

void TColorManager::RowGrayToGray(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  const unsigned from = sourceSampleBits_, to = targetSampleBits_;
  if ((from != 8 && from != 16) || (to != 8 && to != 16)) return;
  const auto* source = static_cast<const uint8_t*>(sources[0]);
  auto* out = static_cast<uint8_t*>(target);
  const bool alpha = sourceOptions_.contains(roWithAlpha);
  const bool swapped = sourceOptions_.contains(roSwapBytes);
  if (mask == 0xFF && !alpha && from == to && (from == 8 || !swapped)) {
    std::memcpy(out, source, size_t{pixelCount} * (from / 8));
    return;
  }
  const size_t sourceStep = (alpha ? 2 : 1) * (from / 8);
  if (from == 8) {
    const ByteSampleReader read(source, sourceStep);
    if (to == 8) {
      TransferSamples(read, kUnscaled, ByteSampleWriter(out), pixelCount, mask);
    } else {
      TransferSamples(read, [](uint32_t v) { return v * 65535 / 255; }, WordSampleWriter<false>(out), pixelCount, mask);
    }
    return;
  }
  WithFlag(swapped, [&](auto swap) {
    const WordSampleReader<decltype(swap)::value> read(source, sourceStep);
    if (to == 8) {
      TransferSamples(read, WordToByte, ByteSampleWriter(out), pixelCount, mask);
    } else {
      TransferSamples(read, kUnscaled, WordSampleWriter<false>(out), pixelCount, mask);
    }
  });
}

void TColorManager::RowRepackIndexed(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  const unsigned from = sourceSampleBits_, to = targetSampleBits_;
  const auto* source = static_cast<const uint8_t*>(sources[0]);
  auto* out = static_cast<uint8_t*>(target);
  if (from == to && mask == 0xFF) {
    std::memcpy(out, source, (size_t{pixelCount} * from + 7) / 8);
    return;
  }
  const std::array<uint8_t, 256> scaled = IndexScaleTable<uint8_t>(from, to);
  TransferSamples(
      PackedSampleReader(source, from), [&scaled](uint32_t v) { return scaled[v]; }, PackedSampleWriter(out, to),
      pixelCount, mask);
}

void TColorManager::RowIndexed16To16(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  const auto* source = static_cast<const uint8_t*>(sources[0]);
  auto* out = static_cast<uint8_t*>(target);
  const bool swapped = sourceOptions_.contains(roSwapBytes);
  if (mask == 0xFF && !swapped) {
    std::memcpy(out, source, size_t{pixelCount} * 2);
    return;
  }
  WithFlag(swapped, [&](auto swap) {
    TransferSamples(WordSampleReader<decltype(swap)::value>(source, 2), kUnscaled, WordSampleWriter<false>(out),
                    pixelCount, mask);
  });
}

void TColorManager::RowIndexed16ToBits(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  const auto* source = static_cast<const uint8_t*>(sources[0]);
  const unsigned to = targetSampleBits_;
  const uint32_t top = TopValue(to);
  WithFlag(sourceOptions_.contains(roSwapBytes), [&](auto swap) {
    TransferSamples(
        WordSampleReader<decltype(swap)::value>(source, 2), [top](uint32_t v) { return v * top / 65535; },
        PackedSampleWriter(static_cast<uint8_t*>(target), to), pixelCount, mask);
  });
}

void TColorManager::RowIndexedBitsTo16(const void* const* sources, void* target, uint32_t pixelCount, uint8_t mask) {
  const unsigned from = sourceSampleBits_;
  const std::array<uint16_t, 256> scaled = IndexScaleTable<uint16_t>(from, 16);
  auto* out = static_cast<uint8_t*>(target);
  WithFlag(sourceOptions_.contains(roSwapBytes), [&](auto swap) {
    TransferSamples(
        PackedSampleReader(static_cast<const uint8_t*>(sources[0]), from), [&scaled](uint32_t v) { return scaled[v]; },
        WordSampleWriter<decltype(swap)::value>(out), pixelCount, mask);
  });
}

}  // namespace lumra
