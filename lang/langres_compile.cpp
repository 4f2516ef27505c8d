// Turns a language library's plain-text source into the C source of the library.
//
// The text source: one entry a line, "number=text" (the text runs from after the first "="
// to the end of the line, spaces included), "start=N" once for the library's start number,
// "#" comment lines and blank lines. Files are UTF-8.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

struct TextSource {
  int32_t Start = 0;
  std::map<int32_t, std::string> Texts;
};

std::optional<int32_t> ParseNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<int32_t>(std::stol(digits));
}

bool Fail(const std::string& file, int line, const std::string& why) {
  std::cerr << file << ":" << line << ": " << why << "\n";
  return false;
}

bool ReadSource(const std::string& file, TextSource& source) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(file, 0, "cannot be read");
  std::string line;
  bool haveStart = false;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return Fail(file, number, "no \"=\"");
    const std::string key = line.substr(0, equals), text = line.substr(equals + 1);
    if (key == "start") {
      const std::optional<int32_t> start = ParseNumber(text);
      if (!start) return Fail(file, number, "the start is no number");
      source.Start = *start;
      haveStart = true;
      continue;
    }
    const std::optional<int32_t> textNumber = ParseNumber(key);
    if (!textNumber) return Fail(file, number, "\"" + key + "\" is no text number");
    if (!source.Texts.emplace(*textNumber, text).second) return Fail(file, number, "text " + key + " twice");
  }
  if (!haveStart) return Fail(file, 0, "no start line");
  return true;
}

// A C string literal: printable ASCII as it stands, every other byte (and the characters
// that could begin an escape or a trigraph) as an octal escape.
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (unsigned char byte : text) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '?') {
      literal += static_cast<char>(byte);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    }
  }
  return literal + "\"";
}

std::string LibrarySource(const TextSource& source) {
  std::ostringstream c;
  c << "/* Made by lumra-langres-compile from a text source; edit that instead. */\n"
       "#include <stddef.h>\n#include \"platform/language_library_export.h\"\n\n"
       "static const struct { int32_t number; const char* text; } kStrings[] = {\n";
  for (const auto& [number, text] : source.Texts)
    c << "  {" << int64_t{source.Start} + number << ", " << Literal(text) << "},\n";
  c << "  {-1, NULL}\n};\n\n"
       "int32_t GetLangResStart(void) { return "
    << source.Start
    << "; }\n\n"
       "const char* GetLangResString(int32_t number) {\n"
       "  for (size_t i = 0; kStrings[i].text != NULL; ++i)\n"
       "    if (kStrings[i].number == number) return kStrings[i].text;\n"
       "  return NULL;\n}\n";
  return c.str();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: lumra-langres-compile TEXTS.txt OUTPUT.c\n";
    return 2;
  }
  TextSource source;
  if (!ReadSource(argv[1], source)) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out << LibrarySource(source);
  return out.good() ? 0 : 1;
}
