// The association writer: makes the viewer the program that opens chosen image file types,
// and hands a type back to the program that had it before.
//
// The registry store's HKEY_CLASSES_ROOT hive holds the record: each associated extension
// names the document class "LumraImage" and keeps its previous class in "Backup". The same
// choice is mirrored to the freedesktop defaults, which are what desktops obey: the viewer's
// desktop entry in $XDG_DATA_HOME/applications, its line per MIME type in
// $XDG_CONFIG_HOME/mimeapps.list (the user's previous line kept as the backup), and our
// shared-mime-info definitions for extensions the system's database does not know.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/desktop_entry.h"

namespace lumra {

inline constexpr const char* kAssociationClass = "LumraImage";
inline constexpr const char* kAssociationDesktopId = "lumra.desktop";

// The extensions an association entry covers: "Photoshop (*.pdd;*.psd)" gives pdd and psd.
std::vector<std::string> EntryExtensions(const std::string& entryText);

// Whether the extension is associated with the viewer now; only reads the store.
bool IsExtensionAssociated(const std::string& extension);

// The viewer's application entry: the program opening a file name, for the MIME types.
TDesktopEntry AssociationDesktopEntry(const std::string& programPath, const std::set<std::string>& types);

struct TAssociationUpdate {
  std::vector<std::string> Associate;  // extensions without the dot
  std::vector<std::string> Release;
  std::string ProgramPath;             // the running program file
};

// Associates and releases the extensions. Returns the file types that could not be written,
// extensions (".tga") for the registry store and MIME types for the desktop's defaults, each
// once; empty when everything went through.
std::vector<std::string> UpdateAssociations(const TAssociationUpdate& update);

}  // namespace lumra
