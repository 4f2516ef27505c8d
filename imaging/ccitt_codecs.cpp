#include "imaging/ccitt_codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "imaging/raster_errors.h"
#include "imaging/raster_strings.h"

namespace lumra {

namespace {

// ---- The modified Huffman codes of ITU-T T.4 ----

struct FaxCode {
  int32_t run;
  const char* bits;
};

constexpr FaxCode kWhiteCodes[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"},
    {6, "1110"}, {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"},
    {12, "001000"}, {13, "000011"}, {14, "110100"}, {15, "110101"}, {16, "101010"},
    {17, "101011"}, {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"},
    {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"}, {26, "0010011"},
    {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"},
    {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"},
    {47, "00001010"}, {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"}, {56, "01011001"},
    {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"},
    {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"}, {320, "00110110"},
    {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"},
    {640, "01100111"}, {704, "011001100"}, {768, "011001101"}, {832, "011010010"},
    {896, "011010011"}, {960, "011010100"}, {1024, "011010101"}, {1088, "011010110"},
    {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"},
    {1664, "011000"}, {1728, "010011011"},
};

constexpr FaxCode kBlackCodes[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"},
    {6, "0010"}, {7, "00011"}, {8, "000101"}, {9, "000100"}, {10, "0000100"},
    {11, "0000101"}, {12, "0000111"}, {13, "00000100"}, {14, "00000111"}, {15, "000011000"},
    {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"}, {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"}, {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"},
    {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"},
    {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"},
    {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"},
    {1664, "0000001100100"}, {1728, "0000001100101"},
};

constexpr int32_t kEndOfLine = -1;
constexpr int32_t kInvalidCode = -2;

// Codes of both colours: the extended make-up codes, the end-of-line code and the zero
// patterns that no code starts with.
constexpr FaxCode kSharedCodes[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
    {kEndOfLine, "000000000001"},
    {kInvalidCode, "000000001"}, {kInvalidCode, "0000000001"}, {kInvalidCode, "00000000001"},
    {kInvalidCode, "000000000000"},
};

void AddCode(TStateArray& tree, const FaxCode& code) {
  int32_t state = 0;
  for (const char* bit = code.bits; *bit != '\0'; ++bit) {
    int32_t& next = *bit == '0' ? tree[state].NextOnZero : tree[state].NextOnOne;
    if (next == 0) {
      next = static_cast<int32_t>(tree.size());
      tree.emplace_back();  // invalidates the reference, which is not used again
    }
    state = *bit == '0' ? tree[state].NextOnZero : tree[state].NextOnOne;
  }
  tree[state].RunValue = code.run;
}

template <size_t N>
TStateArray BuildTree(const FaxCode (&colourCodes)[N]) {
  TStateArray tree(1);
  for (const FaxCode& code : colourCodes) AddCode(tree, code);
  for (const FaxCode& code : kSharedCodes) AddCode(tree, code);
  return tree;
}

// ---- The flattened trees ----

// No code is longer than 13 bits, so 13 bits always reach a leaf. Most codes are short:
// a small first table decides them and sends the rest to the full one, which keeps the
// lookups in the fastest cache.
constexpr int kLookupBits = 13;
constexpr int kShortLookupBits = 9;

struct CodeEntry {
  int16_t run;     // as RunValue
  uint8_t length;  // bits of the code, 1..kLookupBits; 0 in the short table: look further
};

// Walks the tree with the bits of window (bits wide), most significant first, to the state
// that has no successor for the next bit: that state's value is the code's. A state
// without successor and without value gives 0, which ends the run with what was summed so
// far. Length 0 when the window ends before a leaf.
CodeEntry WalkTree(const TStateArray& tree, uint32_t window, int bits) {
  int32_t state = 0;
  int length = 0;
  for (; length < bits; ++length) {
    const bool one = (window >> (bits - 1 - length)) & 1u;
    const int32_t next = one ? tree[state].NextOnOne : tree[state].NextOnZero;
    if (next == 0) break;
    state = next;
  }
  const bool leaf = tree[state].NextOnZero == 0 && tree[state].NextOnOne == 0;
  if (length == bits && !leaf) return {0, 0};
  if (length == 0) return {kInvalidCode, 1};  // never for these trees; keeps decoding moving
  return {static_cast<int16_t>(tree[state].RunValue), static_cast<uint8_t>(length)};
}

class CodeTable {
 public:
  explicit CodeTable(const TStateArray& tree) {
    for (uint32_t window = 0; window < short_.size(); ++window) {
      short_[window] = WalkTree(tree, window, kShortLookupBits);
    }
    for (uint32_t window = 0; window < full_.size(); ++window) {
      full_[window] = WalkTree(tree, window, kLookupBits);
      if (full_[window].length == 0) full_[window] = {kInvalidCode, kLookupBits};  // no such tree
    }
  }
  // The code at the start of a window of kLookupBits bits.
  CodeEntry Find(uint32_t window) const {
    const CodeEntry code = short_[window >> (kLookupBits - kShortLookupBits)];
    return code.length != 0 ? code : full_[window];
  }

 private:
  std::array<CodeEntry, 1u << kShortLookupBits> short_;
  std::array<CodeEntry, 1u << kLookupBits> full_;
};

struct FaxTables {
  TStateArray whiteTree = BuildTree(kWhiteCodes);
  TStateArray blackTree = BuildTree(kBlackCodes);
  CodeTable white{whiteTree};
  CodeTable black{blackTree};
};

const FaxTables& Tables() {
  static const FaxTables tables;
  return tables;
}

constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((value >> bit) & 1) << (7 - bit);
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}();

// ---- Reading the packed bits ----

// Bits of the packed data, most significant first, never past its end.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, bool reversed)
      : data_(data), size_(size), reversed_(reversed) {}

  // The next kLookupBits bits; zeros past the end of the data.
  uint32_t PeekCode() {
    if (count_ < kLookupBits) Refill();
    return static_cast<uint32_t>(buffer_ >> (64 - kLookupBits));
  }
  // Bits loaded and not yet used. After PeekCode, fewer than kLookupBits only at the end of
  // the data.
  int Loaded() const { return count_; }
  // Uses n loaded bits (n <= Loaded()).
  void Skip(int n) {
    buffer_ = n < 64 ? buffer_ << n : 0;
    count_ -= n;
  }

  // Drops the unused bits of a partly used byte.
  void AlignToByte() { Skip(count_ % 8); }
  // After AlignToByte: skips a byte when the next one lies at an odd offset.
  void AlignToWord() {
    const size_t nextByte = next_ - static_cast<size_t>(count_ / 8);
    if (nextByte % 2 == 0) return;
    if (count_ < 8) Refill();
    if (count_ >= 8) Skip(8);
  }

  // Reads up to and including the first 1 bit that follows at least minZeros zero bits.
  // False when the data ends first.
  bool SkipPastZerosAndOne(int minZeros) {
    int zeros = 0;
    for (;;) {
      if (count_ == 0) Refill();
      if (count_ == 0) return false;
      const int leading = std::min(std::countl_zero(buffer_), count_);
      zeros += leading;
      if (leading == count_) {
        Skip(leading);
        continue;
      }
      Skip(leading + 1);
      if (zeros >= minZeros) return true;
      zeros = 0;
    }
  }

 private:
  // Loads whole bytes until at least 57 bits are loaded or the data ends. Bits past the
  // loaded ones are either zero or the data that follows, never anything else, so loading
  // the same bytes again over them changes nothing.
  void Refill() {
    if (size_ - next_ >= 8) {
      buffer_ |= LoadWord() >> count_;
      const int bytes = (63 - count_) / 8;
      next_ += bytes;
      count_ += 8 * bytes;
      return;
    }
    while (count_ <= 56 && next_ < size_) {
      const uint8_t byte = reversed_ ? kReversedBits[data_[next_]] : data_[next_];
      buffer_ |= static_cast<uint64_t>(byte) << (56 - count_);
      count_ += 8;
      ++next_;
    }
  }

  // The 8 bytes from next_ on, first bit most significant.
  uint64_t LoadWord() const {
    uint64_t word;
    if (reversed_) {
      word = 0;
      for (size_t i = 0; i < 8; ++i) word = word << 8 | kReversedBits[data_[next_ + i]];
      return word;
    }
    std::memcpy(&word, data_ + next_, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

  const uint8_t* data_;
  size_t size_;
  bool reversed_;
  size_t next_ = 0;      // next byte to load
  uint64_t buffer_ = 0;  // loaded bits, first one in the most significant place
  int count_ = 0;        // loaded bits not yet used
};

enum class RunEnd { Terminated, EndOfLine, Invalid, OutOfData };

struct Run {
  uint32_t pixels;      // make-up lengths plus the terminating length
  RunEnd end;
  uint8_t invalidBits;  // length of the invalid code, which is left unread
};

// Make-up codes in a row of corrupt data may sum past any width; the row writer cuts them.
constexpr uint32_t kLongestRun = 1u << 30;

// Reads make-up codes and the terminating code of one run. An end-of-line code is read;
// an invalid code is left for the caller. Inlined into the decoding loops, which lets the
// bit reader live in registers: a third faster on text pages.
[[gnu::always_inline]] inline Run ReadRun(BitReader& bits, const CodeTable& table) {
  uint32_t pixels = 0;
  for (;;) {
    const CodeEntry code = table.Find(bits.PeekCode());
    if (code.length > bits.Loaded()) return {pixels, RunEnd::OutOfData, 0};
    if (code.run == kInvalidCode) return {pixels, RunEnd::Invalid, code.length};
    bits.Skip(code.length);
    if (code.run == kEndOfLine) return {pixels, RunEnd::EndOfLine, 0};
    pixels = std::min(pixels + static_cast<uint32_t>(code.run), kLongestRun);
    if (code.run < 64) return {pixels, RunEnd::Terminated, 0};
  }
}

// ---- Writing the rows ----

// Sets count bits from bit x on (most significant first) in row.
void PaintBlack(uint8_t* row, uint32_t x, uint32_t count) {
  uint8_t* out = row + x / 8;
  const uint32_t firstBit = x % 8;
  if (firstBit + count <= 8) {  // within one byte, as most runs of text are
    *out |= static_cast<uint8_t>((0xFFu >> firstBit) & ~(0xFFu >> (firstBit + count)));
    return;
  }
  *out++ |= static_cast<uint8_t>(0xFFu >> firstBit);
  count -= 8 - firstBit;
  std::memset(out, 0xFF, count / 8);
  out += count / 8;
  if (count % 8 != 0) *out |= static_cast<uint8_t>(0xFF00u >> (count % 8));
}

// Places runs into rows of (width + 7) / 8 bytes in a zero-filled output. Every row keeps
// its place: a run past the width is cut at the row's end, and a short row leaves the rest
// of its pixels white. The last row may be cut by the end of the output.
class RowWriter {
 public:
  RowWriter(uint8_t* out, size_t size, uint32_t width)
      : out_(out), size_(size), width_(width), lineBytes_((static_cast<size_t>(width) + 7) / 8) {
    StartRow();
  }

  bool Full() const { return rowStart_ >= size_; }

  // Writes a run and tells whether the row is complete.
  bool Write(uint32_t pixels, bool black) {
    const uint32_t count = std::min(pixels, limit_ - x_);
    if (black) PaintBlack(out_ + rowStart_, x_, count);
    x_ += count;
    return x_ == limit_;
  }

  void NextRow() {
    rowStart_ += lineBytes_;
    StartRow();
  }

 private:
  void StartRow() {
    x_ = 0;
    const size_t room = rowStart_ < size_ ? size_ - rowStart_ : 0;
    limit_ = room >= lineBytes_ ? width_ : static_cast<uint32_t>(room * 8);
  }

  uint8_t* out_;
  size_t size_;
  uint32_t width_;
  size_t lineBytes_;
  size_t rowStart_ = 0;
  uint32_t x_ = 0;      // next pixel of the row
  uint32_t limit_ = 0;  // pixels this row can hold
};

// Zero-fills the output; false when there is nothing to decode.
bool PrepareOutput(uint8_t* dest, int packedSize, int unpackedSize, uint32_t width) {
  if (unpackedSize <= 0) return false;
  std::memset(dest, 0, static_cast<size_t>(unpackedSize));
  return packedSize > 0 && width > 0;
}

enum class RowEnd { Complete, EndOfLine, Invalid, OutOfData };

// Decodes the runs of one Group 3 row, white first, until the row is complete or a code
// other than a run ends it.
[[gnu::always_inline]] inline RowEnd DecodeGroup3Row(BitReader& bits, RowWriter& rows,
                                                     const FaxTables& tables) {
  bool white = true;
  for (;;) {
    const Run run = ReadRun(bits, white ? tables.white : tables.black);
    if (run.pixels > 0 && rows.Write(run.pixels, !white)) return RowEnd::Complete;
    switch (run.end) {
      case RunEnd::Terminated: white = !white; break;
      case RunEnd::EndOfLine: return RowEnd::EndOfLine;
      case RunEnd::Invalid: return RowEnd::Invalid;
      case RunEnd::OutOfData: return RowEnd::OutOfData;
    }
  }
}


// ---- Two-dimensional coding (T.4 2-D rows and T.6) ----

// A row as the pixel positions where its colour changes, white to black first. Three
// positions equal to the width follow the real ones, so that the search for b1 and b2 on
// a reference row always ends within the list.
class ChangingElements {
 public:
  void Clear() { positions_.clear(); }
  // Records a change; one at the place of the previous change cancels it (a run of 0).
  void Add(uint32_t position) {
    if (!positions_.empty() && positions_.back() == position) {
      positions_.pop_back();
    } else {
      positions_.push_back(position);
    }
  }
  // A row cut short by corrupt data ends in white from where its decoding stopped.
  void EndInWhite(uint32_t position) {
    if (positions_.size() % 2 == 1) Add(position);
  }
  void Close(uint32_t width) { positions_.insert(positions_.end(), 3, width); }
  size_t RealCount() const { return positions_.size() - 3; }
  uint32_t operator[](size_t index) const { return positions_[index]; }

  // b1: the first change right of a0 to the colour opposite to a0's (an even index
  // changes to black), found from the previous b1's place: after a vertical mode to the
  // left it may lie one pair back.
  size_t FindB1(size_t hint, int64_t a0, bool a0Black) const {
    size_t index = (hint & ~size_t{1}) | (a0Black ? 1 : 0);
    while (index >= 2 && positions_[index - 2] > a0) index -= 2;
    while (positions_[index] <= a0) index += 2;
    return index;
  }

  void Paint(RowWriter& rows, uint32_t width) const {
    uint32_t x = 0;
    bool black = false;
    for (size_t i = 0; i < RealCount(); ++i) {
      if (positions_[i] > x) rows.Write(positions_[i] - x, black);
      x = std::max(x, positions_[i]);
      black = !black;
    }
    if (x < width) rows.Write(width - x, black);
  }

 private:
  std::vector<uint32_t> positions_;
};

enum class Mode : uint8_t { Pass, Horizontal, Vertical, EndOfLine, Invalid };

struct ModeCode {
  Mode mode;
  int8_t offset;   // a1 - b1 of a vertical mode
  uint8_t length;  // bits of the code
};

// The mode codes of T.4 2-D, decided by the first 7 bits of a window; all zeros there is an
// end-of-line code or fill, which the caller looks at more closely. The extension codes
// (uncompressed mode) are not read.
constexpr std::array<ModeCode, 128> kModeCodes = [] {
  std::array<ModeCode, 128> table{};
  for (uint32_t bits = 0; bits < 128; ++bits) {
    ModeCode code{Mode::Invalid, 0, 7};
    if (bits >= 64) code = {Mode::Vertical, 0, 1};
    else if (bits >> 4 == 3) code = {Mode::Vertical, 1, 3};
    else if (bits >> 4 == 2) code = {Mode::Vertical, -1, 3};
    else if (bits >> 4 == 1) code = {Mode::Horizontal, 0, 3};
    else if (bits >> 3 == 1) code = {Mode::Pass, 0, 4};
    else if (bits >> 1 == 3) code = {Mode::Vertical, 2, 6};
    else if (bits >> 1 == 2) code = {Mode::Vertical, -2, 6};
    else if (bits == 3) code = {Mode::Vertical, 3, 7};
    else if (bits == 2) code = {Mode::Vertical, -3, 7};
    table[bits] = code;
  }
  return table;
}();


RowEnd AsRowEnd(RunEnd end) {
  switch (end) {
    case RunEnd::EndOfLine: return RowEnd::EndOfLine;
    case RunEnd::Invalid: return RowEnd::Invalid;
    default: return RowEnd::OutOfData;
  }
}

// A T.4 one-dimensional row of a 2-D coded page, as changing elements.
RowEnd DecodeOneDimensionalRow(BitReader& bits, const FaxTables& tables, ChangingElements& row,
                               uint32_t width) {
  row.Clear();
  uint32_t x = 0;
  bool white = true;
  for (;;) {
    const Run run = ReadRun(bits, white ? tables.white : tables.black);
    x = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + run.pixels, width));
    if (run.end != RunEnd::Terminated) {
      row.EndInWhite(x);
      return AsRowEnd(run.end);
    }
    if (x >= width) return RowEnd::Complete;
    row.Add(x);
    white = !white;
  }
}

// A two-dimensional row, coded against the reference row (the row above, or all white).
RowEnd DecodeTwoDimensionalRow(BitReader& bits, const FaxTables& tables, const ChangingElements& reference,
                               ChangingElements& row, uint32_t width) {
  row.Clear();
  int64_t a0 = -1;  // the imaginary white pixel before the row
  bool black = false;
  size_t b1 = 0;
  const auto stop = [&](RowEnd end) {
    row.EndInWhite(static_cast<uint32_t>(std::max<int64_t>(a0, 0)));
    return end;
  };
  while (a0 < static_cast<int64_t>(width)) {
    const uint32_t window = bits.PeekCode();
    const ModeCode code = kModeCodes[window >> (kLookupBits - 7)];
    if (code.mode == Mode::Invalid && window >> (kLookupBits - 12) == 1 && bits.Loaded() >= 12) {
      bits.Skip(12);
      return stop(RowEnd::EndOfLine);
    }
    if (code.length > bits.Loaded()) return stop(RowEnd::OutOfData);
    if (code.mode == Mode::Invalid) return stop(RowEnd::Invalid);
    bits.Skip(code.length);
    b1 = reference.FindB1(b1, a0, black);
    const uint32_t start = static_cast<uint32_t>(std::max<int64_t>(a0, 0));
    switch (code.mode) {
      case Mode::Pass:
        a0 = reference[b1 + 1];
        break;
      case Mode::Horizontal: {
        const Run first = ReadRun(bits, black ? tables.black : tables.white);
        if (first.end != RunEnd::Terminated) return stop(AsRowEnd(first.end));
        const uint32_t a1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + first.pixels, width));
        const Run second = ReadRun(bits, black ? tables.white : tables.black);
        if (second.end != RunEnd::Terminated) {
          row.Add(a1);
          a0 = a1;
          black = !black;
          return stop(AsRowEnd(second.end));
        }
        const uint32_t a2 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a1} + second.pixels, width));
        row.Add(a1);
        row.Add(a2);
        a0 = a2;
        break;
      }
      default: {  // vertical
        const int64_t a1 = static_cast<int64_t>(reference[b1]) + code.offset;
        if (a1 < static_cast<int64_t>(start) || a1 > static_cast<int64_t>(width)) return stop(RowEnd::Invalid);
        row.Add(static_cast<uint32_t>(a1));
        a0 = a1;
        black = !black;
        break;
      }
    }
  }
  return RowEnd::Complete;
}

// Decodes rows into the output until it is full or decodeRow says that no row can follow
// (the data ended or cannot be followed further). Each row is coded against the one
// decoded before it; the first against an all-white row.
template <class DecodeRow>
void DecodeChangingRows(RowWriter& rows, uint32_t width, DecodeRow decodeRow) {
  ChangingElements reference, row;
  reference.Close(width);
  bool more = true;
  while (more && !rows.Full()) {
    more = decodeRow(reference, row);
    row.Close(width);
    row.Paint(rows, width);
    rows.NextRow();
    std::swap(reference, row);
  }
}

}  // namespace

// ---- The decoders ----

TCCITTDecoder::TCCITTDecoder(uint32_t options, uint32_t width, bool wordAligned, bool bitsReversed)
    : FaxOptions(options),
      RowWidth(width),
      WordAlignedRows(wordAligned),
      BitsReversed(bitsReversed),
      WhiteTree(Tables().whiteTree),
      BlackTree(Tables().blackTree) {}

void TCCITTFax3Decoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!PrepareOutput(dest, packedSize, unpackedSize, RowWidth)) return;

  const FaxTables& tables = Tables();
  BitReader bits(source, static_cast<size_t>(packedSize), BitsReversed);
  RowWriter rows(dest, static_cast<size_t>(unpackedSize), RowWidth);
  // A row that ended on its own end-of-line code starts the next one directly; any other
  // row end looks for the next end-of-line code (at least 11 zeros, then a one).
  constexpr int kEndOfLineZeros = 11;
  bool atRowStart = false;
  constexpr uint32_t kTwoDimensionalCoding = 1;
  if (FaxOptions & kTwoDimensionalCoding) {
    // Each end-of-line code is followed by a bit that tells how the row after it is coded.
    DecodeChangingRows(rows, RowWidth, [&](const ChangingElements& reference, ChangingElements& row) {
      row.Clear();
      if (!atRowStart && !bits.SkipPastZerosAndOne(kEndOfLineZeros)) return false;
      const bool oneDimensional = bits.PeekCode() >> (kLookupBits - 1);
      if (bits.Loaded() < 1) return false;
      bits.Skip(1);
      const RowEnd end = oneDimensional ? DecodeOneDimensionalRow(bits, tables, row, RowWidth)
                                        : DecodeTwoDimensionalRow(bits, tables, reference, row, RowWidth);
      atRowStart = end == RowEnd::EndOfLine;
      return end != RowEnd::OutOfData;
    });
    return;
  }
  while (!rows.Full()) {
    if (!atRowStart && !bits.SkipPastZerosAndOne(kEndOfLineZeros)) break;
    const RowEnd end = DecodeGroup3Row(bits, rows, tables);
    if (end == RowEnd::OutOfData) break;
    atRowStart = end == RowEnd::EndOfLine;
    rows.NextRow();
  }
}

// Rows follow each other without end-of-line codes; corrupt data cannot be resynchronised,
// so it ends the strip, and so does the end-of-block code (two end-of-line codes).
void TCCITTFax4Decoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!PrepareOutput(dest, packedSize, unpackedSize, RowWidth)) return;

  const FaxTables& tables = Tables();
  BitReader bits(source, static_cast<size_t>(packedSize), BitsReversed);
  RowWriter rows(dest, static_cast<size_t>(unpackedSize), RowWidth);
  DecodeChangingRows(rows, RowWidth, [&](const ChangingElements& reference, ChangingElements& row) {
    return DecodeTwoDimensionalRow(bits, tables, reference, row, RowWidth) == RowEnd::Complete;
  });
}

void TCCITTMHDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!PrepareOutput(dest, packedSize, unpackedSize, RowWidth)) return;

  const FaxTables& tables = Tables();
  BitReader bits(source, static_cast<size_t>(packedSize), BitsReversed);
  RowWriter rows(dest, static_cast<size_t>(unpackedSize), RowWidth);
  bool white = true;
  while (!rows.Full()) {
    const Run run = ReadRun(bits, white ? tables.white : tables.black);
    if (run.end == RunEnd::Invalid) bits.Skip(run.invalidBits);
    if (run.pixels > 0 && rows.Write(run.pixels, !white)) {
      // Each row's packed data starts on a byte (or word) boundary.
      rows.NextRow();
      bits.AlignToByte();
      if (WordAlignedRows) bits.AlignToWord();
      white = true;
      continue;
    }
    if (run.end == RunEnd::OutOfData) break;
    white = !white;
  }
}

}  // namespace lumra
