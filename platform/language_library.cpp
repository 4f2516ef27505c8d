/*
 * Loads a shared object of numbered texts, keeps one as the program-wide library and hands out its
 * texts. The library lives in a function-local static: OpenLanguageLibrary first resets it, then
 * loads the first regular library file found along the given folders; LangText reads through it
 * until CloseLanguageLibrary resets it again. Text adds the library's start to the number, looks
 * the string up and cuts it to kLangTextMaxChars characters. Helpers turn locale variables into a
 * language code for the folder list and strip access-key marks from captions.
 */
#include "platform/language_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/program_folders.h"

namespace lumra {

namespace {

template <class Function>
Function Export(void* handle, const char* name) {
  // dlsym gives null for a missing export, and Load checks for that.
  return reinterpret_cast<Function>(dlsym(handle, name));
}

// Created at first use; at program exit its destruction still unloads a library left open.
std::unique_ptr<TLanguageLibrary>& Library() {
  static std::unique_ptr<TLanguageLibrary> library;
  return library;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so counting only the other bytes counts
// characters.
bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::unique_ptr<TLanguageLibrary> TLanguageLibrary::Load(const std::filesystem::path& file) {
  // A bare name would send dlopen along LD_LIBRARY_PATH and the system folders.
  if (!file.is_absolute()) return nullptr;
  // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here rather
  // than at a later call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  const auto start = Export<TGetLangResStart>(handle, LUMRA_LANGRES_START_EXPORT);
  const auto lookup = Export<TGetLangResString>(handle, LUMRA_LANGRES_STRING_EXPORT);
  // Every rejection closes the handle before returning.
  if (start == nullptr || lookup == nullptr || start() <= 0) {
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<TLanguageLibrary>(new TLanguageLibrary(handle, start, lookup));
}

TLanguageLibrary::~TLanguageLibrary() { dlclose(handle_); }

std::string TLanguageLibrary::Text(int number) const {
  // The start is asked again at every fetch; a number beyond the table's range has no text.
  const int64_t index = int64_t{start_()} + number;
  // Summed in 64 bits so start + number cannot overflow: start 1000 with number -1001 gives -1,
  // which is refused.
  if (index < 0 || index > std::numeric_limits<int32_t>::max()) return {};
  const char* text = lookup_(static_cast<int32_t>(index));
  if (text == nullptr) return {};
  return TruncateUtf8(text, kLangTextMaxChars);
}

std::string LocaleLanguage(std::string_view locale) {
  // With no separator find_first_of gives npos and the whole name is kept: "de_DE.UTF-8" gives
  // "de", while "C" and "POSIX" fail the letter test.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  const bool letters = std::ranges::all_of(language, [](char c) { return c >= 'a' && c <= 'z'; });
  if (!letters || language.size() < 2 || language.size() > 3) return {};
  return std::string(language);
}

std::string MessagesLanguage() {
  // Empty variables are skipped, but the first non-empty one decides even when it yields no code:
  // LC_ALL=C gives an empty language without looking at LANG.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* locale = std::getenv(variable); locale != nullptr && *locale != '\0') return LocaleLanguage(locale);
  return {};
}

std::vector<std::filesystem::path> LanguageLibraryFolders() {
  std::vector<std::filesystem::path> folders{ProgramFolder(), InstalledDataFolder()};
  if (const std::string language = MessagesLanguage(); !language.empty())
    folders.push_back(InstalledLibraryFolder() / language);
  return folders;
}

bool OpenLanguageLibrary() { return OpenLanguageLibrary(LanguageLibraryFolders()); }

bool OpenLanguageLibrary(const std::vector<std::filesystem::path>& folders) {
  // Closing first means a search that finds nothing leaves no library loaded.
  CloseLanguageLibrary();
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path file = folder / LUMRA_LANGUAGE_LIBRARY_FILE;
    std::error_code unreadable;
    if (!std::filesystem::is_regular_file(file, unreadable)) continue;
    // On error absolute() gives an empty path, which Load refuses as not absolute.
    Library() = TLanguageLibrary::Load(std::filesystem::absolute(file, unreadable));
    break;  // the first library found is the one meant, usable or not
  }
  return LanguageLibraryLoaded();
}

bool LanguageLibraryLoaded() { return Library() != nullptr; }

void LangText(int number, std::string& text) {
  if (LanguageLibraryLoaded()) text = Library()->Text(number);
}

std::string LangText(int number) { return LanguageLibraryLoaded() ? Library()->Text(number) : std::string(); }

void CloseLanguageLibrary() { Library().reset(); }

std::string TruncateUtf8(std::string_view text, size_t maxChars) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (IsContinuationByte(text[at])) continue;
    // The cut falls on a lead byte, never inside a character: "éa" with maxChars 1 counts é at
    // byte 0, skips byte 1 and stops at byte 2, giving "é".
    if (characters == maxChars) return std::string(text.substr(0, at));
    ++characters;
  }
  return std::string(text);
}

std::string PlainLabelText(std::string_view caption) {
  std::string plain;
  plain.reserve(caption.size());
  for (size_t at = 0; at < caption.size(); ++at) {
    if (caption[at] == '&') {
      // "A&&B" reads "A&B", and "&File" reads "File".
      if (at + 1 == caption.size()) break;  // a lone mark at the end shows nothing
      ++at;                                 // "&&" is one ampersand, "&x" is x
    }
    plain += caption[at];
  }
  return plain;
}

}  // namespace lumra
