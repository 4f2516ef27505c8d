#include "tools/json_writer.h"

#include <cmath>
#include <cstdio>

namespace lumra {

namespace {

// Length of the well-formed UTF-8 sequence at text[0], 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // True only when the byte at i exists and lies in [low, high]. A sequence cut short by the end
  // of the text fails here, so its lead byte becomes one replacement character.
  const auto continuation = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  // The leads C0 and C1 could only encode code points below 0x80, so valid two-byte leads start at
  // C2.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0) and no surrogates (ED).
    const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  // After F0 the second byte must be at least 90, which rules out overlong forms. After F4 it must
  // be at most 8F, which keeps the code point at or below U+10FFFF.
  if (lead >= 0xF0 && lead <= 0xF4) {
    const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  // Reached by stray continuation bytes 80 to BF, by C0 and C1, and by F5 to FF.
  return 0;
}

void AppendEscapedAscii(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += escape;
  } else {
    out += c;
  }
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    if (length == 1) {
      AppendEscapedAscii(out, text[0]);
    } else if (length > 1) {
      out.append(text.substr(0, length));
    } else {
      out += "\\ufffd";
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return out + "\"";
}

// The comma goes before every member except the first, which is detected by members_ being empty.
// The value is inserted as given, so each caller must pass text that is already valid JSON.
void JsonObjectWriter::AddRaw(std::string_view key, std::string_view jsonValue) {
  if (!members_.empty()) members_ += ",";
  members_ += JsonQuoted(key);
  members_ += ":";
  members_ += jsonValue;
}

void JsonObjectWriter::AddString(std::string_view key, std::string_view value) { AddRaw(key, JsonQuoted(value)); }

void JsonObjectWriter::AddInteger(std::string_view key, int64_t value) { AddRaw(key, std::to_string(value)); }

// JSON has no NaN or infinity, hence null. %.9g keeps nine significant digits: 2.2 prints "2.2"
// and 1e20 prints "1e+20", and both are valid JSON numbers.
void JsonObjectWriter::AddNumber(std::string_view key, double value) {
  if (!std::isfinite(value)) {
    AddRaw(key, "null");
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  AddRaw(key, text);
}

void JsonObjectWriter::AddBool(std::string_view key, bool value) { AddRaw(key, value ? "true" : "false"); }

// An empty vector gives [].
void JsonObjectWriter::AddStringArray(std::string_view key, const std::vector<std::string>& values) {
  std::string array = "[";
  for (size_t i = 0; i < values.size(); ++i) array += (i ? "," : "") + JsonQuoted(values[i]);
  AddRaw(key, array + "]");
}

void JsonObjectWriter::AddIntegerArray(std::string_view key, const std::vector<int64_t>& values) {
  std::string array = "[";
  for (size_t i = 0; i < values.size(); ++i) array += (i ? "," : "") + std::to_string(values[i]);
  AddRaw(key, array + "]");
}

}  // namespace lumra
