// The language library: an optional shared object ("langres.dll") whose numbered texts
// replace the built-in English ones when the windows are created.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/language_library_export.h"

namespace lumra {

// At most this many characters (not bytes) of a library's text are used.
inline constexpr size_t kLangTextMaxChars = 254;

// One loaded library; unloaded with the object.
class TLanguageLibrary {
 public:
  // Loads the library file by its absolute name; empty when it is no loadable library, lacks
  // one of the exports or gives a start number not above 0 (it is unloaded again then).
  static std::unique_ptr<TLanguageLibrary> Load(const std::filesystem::path& file);
  ~TLanguageLibrary();
  TLanguageLibrary(const TLanguageLibrary&) = delete;
  TLanguageLibrary& operator=(const TLanguageLibrary&) = delete;

  // Text number `number`: the library's string start + number, at most 254 characters;
  // empty when the library has no such string.
  std::string Text(int number) const;

 private:
  TLanguageLibrary(void* handle, TGetLangResStart start, TGetLangResString lookup)
      : handle_(handle), start_(start), lookup_(lookup) {}

  void* handle_;
  TGetLangResStart start_;
  TGetLangResString lookup_;
};

// The language code of a locale name ("de" of "de_DE.UTF-8"); empty for "C", "POSIX" and
// anything that is not two or three lower-case letters, so the code is safe as a folder name.
std::string LocaleLanguage(std::string_view locale);

// The user's language for messages: that of the first set of LC_ALL, LC_MESSAGES and LANG.
std::string MessagesLanguage();

// The folders trusted to hold the language library, in the order they are searched: the
// program's own folder, the installed data folder, then the installed translation of the
// user's language (<prefix>/lib/lumra/<language>). Never the current
// folder, where a library would run whatever code a downloaded folder brought along.
std::vector<std::filesystem::path> LanguageLibraryFolders();

// ---- The program's one language library ----
// The main window opens it first thing at its creation and closes it at its close; every
// window then takes its texts through LangText.

// Opens "langres.dll" from the first of the folders that holds one (default: the trusted
// folders above); returns whether it is usable.
bool OpenLanguageLibrary();
bool OpenLanguageLibrary(const std::vector<std::filesystem::path>& folders);
bool LanguageLibraryLoaded();
// Fills `text` with text number `number` when the library is loaded; otherwise leaves it.
void LangText(int number, std::string& text);
// Text number `number`, or an empty text when no library is loaded.
std::string LangText(int number);
void CloseLanguageLibrary();

// The first `maxChars` characters of a UTF-8 text.
std::string TruncateUtf8(std::string_view text, size_t maxChars);

// A caption written for the platform's labels ("&&" for an ampersand, "&x" marking the
// access key) as a label without a buddy shows it: "Programming && Graphics:" reads
// "Programming & Graphics:".
std::string PlainLabelText(std::string_view caption);

}  // namespace lumra
