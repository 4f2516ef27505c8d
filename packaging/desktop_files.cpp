// lumra-desktop-files DESKTOP_ENTRY MIME_PACKAGE THUMBNAILER_ENTRY: writes the installed desktop
// entry, naming every MIME type the association entries stand for on this system, our
// shared-mime-info definitions for the extensions this system's database does not know, and
// the thumbnailer entry for the same types. One list for all three, so they cannot drift apart;
// the same texts the association writer puts in the user's folders, for the whole system.

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "config/configur_texts.h"
#include "platform/associations.h"
#include "platform/associations_mime.h"
#include "platform/desktop_entry.h"
#include "platform/exceptions.h"

namespace lumra {
namespace {

// The file manager fills in %s (the size), %i (the input) and %o (the output).
std::string ThumbnailerEntryText(const std::set<std::string>& types) {
  std::string text =
      "[Thumbnailer Entry]\n"
      "TryExec=lumra-thumbnailer\n"
      "Exec=lumra-thumbnailer -s %s %i %o\n"
      "MimeType=";
  for (const std::string& type : types) text += type + ';';
  return text + '\n';
}

}  // namespace
}  // namespace lumra

int main(int argc, char* argv[]) {
  using namespace lumra;
  if (argc != 4) {
    std::fputs("usage: lumra-desktop-files DESKTOP_ENTRY MIME_PACKAGE THUMBNAILER_ENTRY\n", stderr);
    return 2;
  }
  const TSystemGlobs system = ReadSystemGlobs();
  // Without the system's database every extension would look unknown, and our definitions
  // would claim *.jpg and the rest for types of our own.
  if (system.empty()) {
    std::fputs("lumra-desktop-files: no shared-mime-info globs found (package shared-mime-info)\n", stderr);
    return 1;
  }
  std::vector<std::string> extensions;
  std::set<std::string> types;
  for (const char* entry : configur_texts::AllAssociationEntries())
    for (const std::string& extension : EntryExtensions(entry))
      if (const TExtensionType type = ExtensionMimeType(extension, system); !type.MimeType.empty()) {
        extensions.push_back(extension);
        types.insert(type.MimeType);
      }
  try {
    // Installed in the search path: the entry names the program alone.
    WriteFileAtomically(argv[1], DesktopEntryText(AssociationDesktopEntry("lumra", types)));
    WriteFileAtomically(argv[2], OwnMimePackageText(extensions, system));
    WriteFileAtomically(argv[3], ThumbnailerEntryText(types));
  } catch (const Exception& error) {
    std::fprintf(stderr, "lumra-desktop-files: %s\n", error.what());
    return 1;
  }
  return 0;
}
