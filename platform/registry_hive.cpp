/*
 * Converts a hive between its in-memory tree of keys and values and the registry editor's export
 * text, and supplies the case-insensitive lookup rules the tree uses. HiveToText walks the tree
 * depth-first. For each key it writes a bracketed header, then each value in the plainest form
 * that holds it exactly: quoted text, dword or hex bytes. HiveFromText strips a byte-order mark,
 * turning UTF-16LE into UTF-8 first. It then hands the text to THiveParser, which reads line by
 * line, joins continued hex lines and builds the tree through AddPath and SetValue.
 */
#include "platform/registry_hive.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace lumra {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kLineEnd = "\r\n";
// AppendHex breaks a line after the first comma that leaves it longer than this, counting from the
// line's start, including the value name on the first line.
constexpr size_t kHexLineWidth = 76;  // a wrapped hex line stays within 80 columns

// ASCII letters only: bytes of multi-byte UTF-8 sequences are never folded, so names differing
// only in the case of a non-ASCII letter stay different.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// C0 controls and DEL; bytes 0x80 and above are not controls here, so UTF-8 text passes.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// ---- UTF-8 and UTF-16 ----
// Text that is not valid UTF-8 survives the trip through UTF-16: each byte that starts no
// valid sequence becomes the lone surrogate U+DC00 + byte, and comes back as that byte.

// The code point of the sequence at text[i] (advancing i past it), or -1 for a byte that
// starts no valid sequence (advancing i by one).
int32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return text[i++];
  // Sequence length from the lead byte. 0xC0 and 0xC1, which could only start overlong forms, and
  // continuation bytes 0x80 to 0xBF start nothing.
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // A lead above 0xF4 would exceed U+10FFFF. A sequence cut off by the end of the text is also
  // rejected, and then only its lead byte is consumed.
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return ++i, -1;
  // Keeps the lead's payload bits (0x7F >> 2 is 0x1F for a two-byte lead). For C3 A9, point
  // becomes 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  int32_t point = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return ++i, -1;
    point = (point << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF and UTF-16
  // surrogates, so every accepted sequence is the shortest encoding of a real code point.
  const int32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return ++i, -1;
  i += length;
  return point;
}

// Shortest UTF-8 form of point. The thresholds match the smallest value NextCodePoint accepts for
// each length.
void AppendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// UTF-16LE bytes, with the two-byte terminator the platform stores after a string.
std::vector<uint8_t> Utf16Bytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  const auto unit = [&](uint32_t u) {
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const int32_t point = NextCodePoint(text, i);
    // Only bytes 0x80 to 0xFF can fail to start a sequence. Escapes therefore land in 0xDC80 to
    // 0xDCFF, the range Utf8FromUtf16 turns back into bytes: a stray 0xFF becomes 0xDCFF.
    if (point < 0) {
      unit(0xDC00 + static_cast<unsigned char>(text[start]));
    } else if (point >= 0x10000) {
      // A surrogate pair: U+1F600 leaves 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00
      // + 0x200 = 0xDE00.
      unit(0xD800 + ((point - 0x10000) >> 10));
      unit(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(point));
    }
  }
  // Utf8FromUtf16 drops this terminator again on reading, so a round trip gives back the same
  // text.
  unit(0);
  return bytes;
}

// UTF-16LE bytes (an odd last byte is ignored) as UTF-8; one terminating zero is dropped.
std::string Utf8FromUtf16(const uint8_t* bytes, size_t size) {
  std::vector<uint32_t> units;
  // Little-endian pairs; with an odd size the last byte never forms a unit.
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(bytes[i] | (bytes[i + 1] << 8u));
  // Only one zero unit is dropped, so a text that itself ends in NUL keeps that NUL.
  if (!units.empty() && units.back() == 0) units.pop_back();
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    // A high surrogate followed by a low one combines into one code point and consumes both units.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      AppendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      text += static_cast<char>(u - 0xDC00);  // an escaped byte
    } else {
      AppendUtf8(text, u);
    }
  }
  return text;
}

// Text that can stand between quotes: valid UTF-8 on one line.
bool IsPlainText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const int32_t point = NextCodePoint(text, i);
    // An invalid sequence or any ASCII control (NUL, tab, CR, LF and the rest) rules out the
    // quoted form; non-ASCII characters may stand between quotes.
    if (point < 0 || (point < 0x80 && IsControl(static_cast<unsigned char>(point)))) return false;
  }
  return true;
}

// ---- Writing ----

void AppendQuoted(std::string& out, std::string_view text) {
  // Escapes only backslash and double quote, exactly the two escapes THiveParser::Quoted undoes;
  // every other byte is written as it is.
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendHexByte(std::string& out, uint8_t byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// "hex:" or "hex(N):" and the bytes, wrapped as the registry editor wraps them.
void AppendHex(std::string& out, size_t lineStart, uint32_t type, const std::vector<uint8_t>& data) {
  out += "hex";
  if (type != REG_BINARY) {
    out += '(';
    std::string digits;
    // Builds the type's hex digits from the low nibble up. The empty check makes type 0 give "0".
    // REG_MULTI_SZ gives "hex(7):" and REG_QWORD "hex(b):".
    for (uint32_t rest = type; rest != 0 || digits.empty(); rest >>= 4) digits.insert(digits.begin(), "0123456789abcdef"[rest & 0xF]);
    out += digits + ')';
  }
  out += ':';
  for (size_t i = 0; i < data.size(); ++i) {
    AppendHexByte(out, data[i]);
    // No comma after the last byte; empty data gives a bare "hex:".
    if (i + 1 == data.size()) break;
    out += ',';
    // lineStart is reset before the two-space indent, so the indent counts toward the next line's
    // width.
    if (out.size() - lineStart > kHexLineWidth) {
      out += "\\";
      out += kLineEnd;
      lineStart = out.size();
      out += "  ";
    }
  }
}

void AppendValue(std::string& out, const TRegValue& value) {
  // Remembered so AppendHex measures the first line from the name, not just from the data.
  const size_t lineStart = out.size();
  // An empty name is the key's default value, written as @.
  if (value.Name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, value.Name);
  }
  out += '=';
  const std::string_view text(reinterpret_cast<const char*>(value.Data.data()), value.Data.size());
  // The quoted form only when IsPlainText holds. Otherwise the branch below re-encodes the text so
  // it comes back byte for byte.
  if (value.Type == REG_SZ && IsPlainText(text)) {
    AppendQuoted(out, text);
  } else if (value.Type == REG_SZ) {
    AppendHex(out, lineStart, REG_SZ, Utf16Bytes(text));  // a line break or stray byte inside
  } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
    out += "dword:";
    for (int k = 3; k >= 0; --k) AppendHexByte(out, value.Data[k]);
  } else {
    AppendHex(out, lineStart, value.Type, value.Data);
  }
  out += kLineEnd;
}

void AppendKey(std::string& out, const TRegKey& key, const std::string& path, bool isRoot) {
  // The root gets a header only when it has values. Every other key gets one even when empty, so
  // empty keys survive a round trip.
  if (!isRoot || !key.Values.empty()) {
    out += '[';
    out += path;
    out += ']';
    out += kLineEnd;
    for (const TRegValue& value : key.Values) AppendValue(out, value);
    out += kLineEnd;
  }
  // Children follow their parent, each header spelling the full path from the root name.
  for (const auto& sub : key.Keys) AppendKey(out, *sub, path + '\\' + sub->Name, false);
}

// ---- Reading ----

class THiveParser {
 public:
  // The parser keeps views into text, so text must outlive Parse; the first malformed line throws.
  THiveParser(std::string_view text, std::string_view rootName) : text_(text), rootName_(rootName) {}

  std::unique_ptr<TRegKey> Parse() {
    auto root = std::make_unique<TRegKey>(std::string(rootName_));
    bool headerSeen = false;
    TRegKey* key = nullptr;
    while (NextLine()) {
      // Blank lines and ';' comment lines are skipped anywhere, including before the header.
      if (line_.empty() || line_.front() == ';') continue;
      if (!headerSeen) {
        if (line_ != kHeader && line_ != kOldHeader) Fail("no registry editor header");
        headerSeen = true;
      } else if (line_.front() == '[') {
        // Values attach to the most recent key line. A repeated key header reaches the same key
        // through AddPath, and a repeated value name replaces the earlier one through SetValue, so
        // the last one wins.
        key = &KeyOfLine(*root);
      } else {
        if (key == nullptr) Fail("a value outside any key");
        key->SetValue(ValueOfLine());
      }
    }
    return root;  // blank lines and comments alone: an empty hive
  }

 private:
  // The next line without its line end and leading blanks; false at the end of the text.
  bool NextLine() {
    if (position_ >= text_.size()) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(position_, end - position_);
    // After a last line with no '\n', position_ steps one past the end; the >= check in the next
    // call still ends reading.
    position_ = end + 1;
    ++lineNumber_;
    // Dropping a CR before the LF lets both CR LF and LF files parse; stripping leading blanks
    // lets continued hex lines start indented.
    if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
    while (!line_.empty() && (line_.front() == ' ' || line_.front() == '\t')) line_.remove_prefix(1);
    return true;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ERegistryException("line " + std::to_string(lineNumber_) + ": " + what);
  }

  TRegKey& KeyOfLine(TRegKey& root) {
    // The last ']' ends the path, so key names may contain ']'.
    const size_t close = line_.rfind(']');
    if (close == std::string_view::npos) Fail("a key without its closing bracket");
    const std::string_view path = line_.substr(1, close - 1);
    // The root name matches case-insensitively. A line naming the root with extra letters appended
    // passes here but fails below, because its rest does not start with a backslash.
    if (path.size() < rootName_.size() || !SameName(path.substr(0, rootName_.size()), rootName_))
      Fail("a key outside " + std::string(rootName_));
    std::string_view rest = path.substr(rootName_.size());
    // The bare root name selects the root itself.
    if (rest.empty()) return root;
    std::vector<std::string> parts;
    // A root followed by a lone backslash splits into no parts and is refused as malformed.
    if (rest.front() != '\\' || !SplitKeyPath(rest.substr(1), parts) || parts.empty()) Fail("a malformed key name");
    // Missing parent keys are created on the way; existing ones are found case-insensitively.
    return root.AddPath(parts);
  }

  TRegValue ValueOfLine() {
    TRegValue value;
    std::string_view rest = line_;
    // line_ is non-empty here because Parse skips blank lines.
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (rest.front() == '"') {
      value.Name = Quoted(rest);
    } else {
      Fail("a line that is neither a key nor a value");
    }
    // Blanks are allowed on both sides of '='.
    SkipBlanks(rest);
    if (rest.empty() || rest.front() != '=') Fail("a value without '='");
    rest.remove_prefix(1);
    SkipBlanks(rest);
    ReadData(rest, value);
    return value;
  }

  static void SkipBlanks(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }

  // A quoted text at the start of rest (which moves past it). "\\" and "\"" are escapes; a
  // backslash before any other character stands for itself.
  std::string Quoted(std::string_view& rest) {
    // Starts at index 1, past the opening quote the caller has already seen.
    std::string text;
    for (size_t i = 1; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == '"') {
        rest.remove_prefix(i + 1);
        return text;
      }
      // Only an escaped backslash or quote loses its backslash, mirroring AppendQuoted; a
      // backslash before n stays two characters.
      if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || rest[i + 1] == '"')) {
        text += rest[++i];
      } else {
        text += c;
      }
    }
    // Fail never returns, so a line that ends before the closing quote raises here.
    Fail("a text without its closing quote");
  }

  void ReadData(std::string_view rest, TRegValue& value) {
    if (!rest.empty() && rest.front() == '"') {
      const std::string text = Quoted(rest);
      ExpectLineEnd(rest);
      // Quoted text is stored as its UTF-8 bytes unchanged, with no terminator.
      value.Type = REG_SZ;
      value.Data.assign(text.begin(), text.end());
    } else if (rest.starts_with("dword:")) {
      rest.remove_prefix(6);
      // Up to eight hex digits, stored little-endian as TRegValue requires for REG_DWORD:
      // dword:0000002a gives 2a 00 00 00.
      const uint32_t number = HexNumber(rest, 8);
      ExpectLineEnd(rest);
      value.Type = REG_DWORD;
      value.Data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                    static_cast<uint8_t>(number >> 24)};
    } else if (rest.starts_with("hex")) {
      // The letters "hex" are cut here; ReadHexData expects "(N):" or ":" next.
      ReadHexData(rest.substr(3), value);
    } else {
      Fail("a value of unknown form");
    }
  }

  void ReadHexData(std::string_view rest, TRegValue& value) {
    // A bare "hex:" means REG_BINARY; "hex(N):" carries the type number in hex, e.g. hex(2) is
    // REG_EXPAND_SZ.
    value.Type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      rest.remove_prefix(1);
      value.Type = HexNumber(rest, 8);
      if (rest.empty() || rest.front() != ')') Fail("a malformed hex type");
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() != ':') Fail("a malformed hex value");
    rest.remove_prefix(1);
    std::string bytes(rest);
    // Each piece ending in a backslash pulls in the next line, whose indent NextLine has already
    // stripped. The comma before the backslash keeps the joined list well formed.
    while (EndsWithContinuation(bytes)) {
      if (!NextLine()) Fail("a hex value continued past the end");
      bytes += line_;
    }
    value.Data = HexBytes(bytes);
    // hex(1) data is UTF-16LE and is turned into UTF-8, undoing Utf16Bytes, so a REG_SZ read in
    // either form holds UTF-8. Other types keep their raw bytes.
    if (value.Type == REG_SZ) {
      if (value.Data.size() % 2 != 0) Fail("a string of odd length");
      const std::string text = Utf8FromUtf16(value.Data.data(), value.Data.size());
      value.Data.assign(text.begin(), text.end());
    }
  }

  // Drops a trailing backslash (and the blanks after it); true when there was one.
  static bool EndsWithContinuation(std::string& bytes) {
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t')) bytes.pop_back();
    if (bytes.empty() || bytes.back() != '\\') return false;
    bytes.pop_back();
    return true;
  }

  std::vector<uint8_t> HexBytes(std::string_view list) {
    std::vector<uint8_t> bytes;
    SkipBlanks(list);
    while (!list.empty()) {
      // Blanks may surround each byte and comma; each byte is one or two hex digits.
      SkipBlanks(list);
      bytes.push_back(static_cast<uint8_t>(HexNumber(list, 2)));
      SkipBlanks(list);
      // An empty list yields no bytes, so "hex:" is a value with empty data.
      if (list.empty()) break;
      if (list.front() != ',') Fail("a malformed byte list");
      list.remove_prefix(1);
      SkipBlanks(list);
      if (list.empty()) Fail("a byte list ending in a comma");
    }
    return bytes;
  }

  // One to maxDigits hexadecimal digits at the start of rest (which moves past them).
  uint32_t HexNumber(std::string_view& rest, size_t maxDigits) {
    uint32_t number = 0;
    size_t digits = 0;
    for (; digits < rest.size(); ++digits) {
      const char c = FoldCase(rest[digits]);
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      // The limit is checked only when another digit follows. Exactly maxDigits digits pass and
      // one more fails: a dword of nine digits is refused, and eight always fit in 32 bits.
      if (digits == maxDigits) Fail("a number too long");
      number = (number << 4) | static_cast<uint32_t>(digit);
    }
    if (digits == 0) Fail("a hexadecimal number expected");
    rest.remove_prefix(digits);
    return number;
  }

  // Only blanks may follow a quoted or dword value.
  void ExpectLineEnd(std::string_view rest) {
    SkipBlanks(rest);
    if (!rest.empty()) Fail("text after the value");
  }

  // text_ and line_ are views into the caller's text; line_ changes with every NextLine.
  std::string_view text_;
  std::string_view rootName_;
  size_t position_ = 0;
  std::string_view line_;
  int lineNumber_ = 0;
};

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  // Byte by byte with ASCII case folded: "Software" and "SOFTWARE" match.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// ---- TRegKey ----

TRegKey* TRegKey::FindKey(std::string_view name) const {
  // Linear search returning the first case-insensitive match.
  for (const auto& key : Keys)
    if (SameName(key->Name, name)) return key.get();
  return nullptr;
}

TRegKey& TRegKey::AddKey(std::string_view name) {
  // An existing key keeps its first-written spelling: asking for "SOFTWARE" after "Software"
  // returns that same key.
  if (TRegKey* existing = FindKey(name)) return *existing;
  return *Keys.emplace_back(std::make_unique<TRegKey>(std::string(name)));
}

bool TRegKey::DeleteKey(std::string_view name) {
  // Erasing the owning pointer frees the key and its whole subtree.
  return std::erase_if(Keys, [&](const auto& key) { return SameName(key->Name, name); }) > 0;
}

TRegKey* TRegKey::FindPath(const std::vector<std::string>& path) {
  // An empty path yields this key itself.
  TRegKey* key = this;
  for (const std::string& part : path)
    if ((key = key->FindKey(part)) == nullptr) return nullptr;
  return key;
}

TRegKey& TRegKey::AddPath(const std::vector<std::string>& path) {
  TRegKey* key = this;
  // Each part is found or created in turn, so every missing ancestor is created.
  for (const std::string& part : path) key = &key->AddKey(part);
  return *key;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
  for (const TRegValue& value : Values)
    if (SameName(value.Name, name)) return &value;
  return nullptr;
}

void TRegKey::SetValue(TRegValue value) {
  for (TRegValue& existing : Values) {
    // Type and data are replaced in place, keeping the old spelling of the name and its position
    // in Values, so a rewritten value keeps its place in the file.
    if (SameName(existing.Name, value.Name)) {
      existing.Type = value.Type;
      existing.Data = std::move(value.Data);
      return;
    }
  }
  Values.push_back(std::move(value));
}

bool TRegKey::DeleteValue(std::string_view name) {
  return std::erase_if(Values, [&](const TRegValue& value) { return SameName(value.Name, name); }) > 0;
}

// ---- Paths and text ----

bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  // Only one trailing backslash is dropped. "A" with two trailing backslashes still ends in an
  // empty part and fails.
  if (path.ends_with('\\')) path.remove_suffix(1);
  // An empty path or a lone backslash gives no parts and true, meaning the key the path starts
  // from.
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // Empty parts come from doubled or leading backslashes; a control character could not stay on
    // one line of the text form.
    if (part.empty() || std::any_of(part.begin(), part.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
      return false;
    parts.emplace_back(part);
    if (end == path.size()) return true;
    start = end + 1;
  }
}

std::string HiveToText(const TRegKey& root, std::string_view rootName) {
  // Always writes kHeader, never kOldHeader, though the parser takes both.
  std::string out(kHeader);
  out += kLineEnd;
  out += kLineEnd;
  AppendKey(out, root, std::string(rootName), true);
  return out;
}

std::unique_ptr<TRegKey> HiveFromText(std::string_view text, std::string_view rootName) {
  // A UTF-16LE byte-order mark: the rest becomes UTF-8 first. The parser's views into utf8 stay
  // valid because Parse finishes before utf8 goes out of scope, and the tree holds its own copies.
  if (text.starts_with("\xFF\xFE")) {
    const std::string utf8 = Utf8FromUtf16(reinterpret_cast<const uint8_t*>(text.data()) + 2, text.size() - 2);
    return THiveParser(utf8, rootName).Parse();
  }
  // A UTF-8 byte-order mark is skipped; text without one is read as UTF-8 as it stands.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return THiveParser(text, rootName).Parse();
}

}  // namespace lumra
