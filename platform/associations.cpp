/*
 * Carries out association updates in two stores: the HKEY_CLASSES_ROOT hive of the registry store,
 * through TWritableKey, and the freedesktop defaults, through a TMirrorPlan built from the
 * system's MIME globs. UpdateAssociations runs WriteRegistry first and MirrorToDesktop second.
 * Both add whatever they could not write to one shared failure set instead of stopping at the
 * first error. The mirror writes our MIME package, then the desktop entry, then the mimeapps.list
 * lines, because each later step names what the earlier one made. The previous registry class and
 * the previous mimeapps.list line are backed up only when the current value is not already ours.
 */
#include "platform/associations.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/associations_mime.h"
#include "platform/associations_mimeapps.h"
#include "platform/desktop_entry.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "platform/run_tool.h"

namespace lumra {

namespace {

namespace fs = std::filesystem;

constexpr const char* kClassDescription = "Lumra Image";
constexpr const char* kBackupValue = "Backup";
// The user's previous mimeapps.list line per MIME type, beside the class.
constexpr const char* kMimeBackupKey = "\\LumraImage\\MimeBackup";
constexpr const char* kMimePackage = "lumra.xml";

using TFailures = std::set<std::string>;

// The registry path of an extension's key below the root: "tga" gives "\.tga".
std::string ExtensionKey(const std::string& extension) { return "\\." + extension; }

// A registry key opened for writing, committed by Close; a key that cannot be opened raises.
class TWritableKey {
 public:
  // The root is set before the key is opened, so every key named in this file lands in
  // HKEY_CLASSES_ROOT; raising here keeps callers from writing into a key that was not opened.
  explicit TWritableKey(const std::string& key) {
    registry_.SetRootKey(HKEY_CLASSES_ROOT);
    if (!registry_.OpenKey(key, true)) throw ERegistryException("Cannot open the key " + key);
  }
  TRegistry* operator->() { return &registry_; }
  void Close() { registry_.CloseKey(); }

 private:
  TRegistry registry_;
};

// The class every associated extension names, with its icon and open command.
void WriteClass(const std::string& programPath) {
  // Each key is opened, written and closed before the next one: the class key with its
  // description, then DefaultIcon, then the open command. An exception from any of them reaches
  // WriteRegistry, which counts every associated extension as failed.
  TWritableKey documentClass(std::string("\\") + kAssociationClass);
  documentClass->WriteString("", kClassDescription);
  documentClass->CreateKey("DefaultIcon");
  documentClass->CreateKey("shell");
  documentClass.Close();
  TWritableKey icon(std::string("\\") + kAssociationClass + "\\DefaultIcon");
  icon->WriteString("", programPath + ",1");
  icon.Close();
  TWritableKey command(std::string("\\") + kAssociationClass + "\\shell\\open\\command");
  // Both the program and %1 are quoted, so paths with spaces stay whole.
  command->WriteString("", "\"" + programPath + "\" \"%1\"");
  command.Close();
}

// A second run keeps the first backup: the class found then is already ours.
void AssociateExtension(const std::string& extension) {
  TWritableKey key(ExtensionKey(extension));
  // Example: a .tga key naming some class X stores X as Backup before it names LumraImage; on a
  // later run ReadString gives LumraImage, and the first backup is left as it is.
  const std::string previous = key->ReadString("");
  if (previous != kAssociationClass) key->WriteString(kBackupValue, previous);
  key->WriteString("", kAssociationClass);
  key.Close();
}

// An extension that is not ours (any more) is left as it is.
void ReleaseExtension(const std::string& extension) {
  // This check opens the key read-only, so an extension that was never ours gets nothing written.
  if (!IsExtensionAssociated(extension)) return;
  TWritableKey key(ExtensionKey(extension));
  // Puts the class saved by AssociateExtension back as the key's default value.
  key->WriteString("", key->ReadString(kBackupValue));
  key.Close();
}

void WriteRegistry(const TAssociationUpdate& update, TFailures& failed) {
  // The class is written only when something is being associated; a run that only releases leaves
  // it in place.
  if (!update.Associate.empty()) {
    try {
      WriteClass(update.ProgramPath);
    } catch (const Exception&) {
      // Failures are stored with the leading dot, which keeps them apart from the MIME types that
      // the mirror adds to the same set.
      for (const std::string& extension : update.Associate) failed.insert("." + extension);
    }
  }
  // Each extension gets its own try, so one unwritable key does not stop the rest; associating
  // runs before releasing.
  const auto each = [&failed](const std::vector<std::string>& extensions, void (*write)(const std::string&)) {
    for (const std::string& extension : extensions) {
      try {
        write(extension);
      } catch (const Exception&) {
        failed.insert("." + extension);
      }
    }
  };
  each(update.Associate, AssociateExtension);
  each(update.Release, ReleaseExtension);
}

// ---- The freedesktop mirror ----

struct TMirrorPlan {
  std::set<std::string> Ours;       // types some associated extension maps to
  std::set<std::string> Released;   // types only released extensions map to
  std::vector<std::string> OwnGlobs;  // associated extensions our package defines
};

// Types come from ExtensionMimeType, and an extension with no type is skipped. A released type
// that some associated extension also maps to stays only in Ours, so releasing .jif while keeping
// .jpg does not take back the jpg type.
TMirrorPlan PlanMirror(const TAssociationUpdate& update, const TSystemGlobs& system) {
  TMirrorPlan plan;
  for (const std::string& extension : update.Associate) {
    const TExtensionType type = ExtensionMimeType(extension, system);
    if (type.MimeType.empty()) continue;
    plan.Ours.insert(type.MimeType);
    if (type.OwnGlob) plan.OwnGlobs.push_back(extension);
  }
  for (const std::string& extension : update.Release)
    if (const TExtensionType type = ExtensionMimeType(extension, system);
        !type.MimeType.empty() && !plan.Ours.contains(type.MimeType))
      plan.Released.insert(type.MimeType);
  return plan;
}

// Our package holds the associated extensions the system does not know; with none, it goes.
// The desktop reads the definitions from the database the tool compiles.
bool WriteOwnMimePackage(const std::vector<std::string>& extensions, const TSystemGlobs& system) {
  // The package and update-mime-database both work on the user's database below
  // $XDG_DATA_HOME/mime.
  const fs::path database = fs::path(XdgDataHome()) / "mime";
  const fs::path package = database / "packages" / kMimePackage;
  std::error_code failure;
  if (extensions.empty()) {
    // fs::remove returns false both when the package was absent and on an error. Only an error
    // fails; an absent package returns true without running the tool.
    if (!fs::remove(package, failure)) return !failure;
  } else {
    fs::create_directories(package.parent_path(), failure);
    if (failure) return false;
    try {
      WriteFileAtomically(package.string(), OwnMimePackageText(extensions, system));
    } catch (const Exception&) {
      return false;
    }
  }
  // The tool's result is the result, so a package that was written but whose database was not
  // rebuilt still counts as failed.
  return RunTool({"update-mime-database", database.string()});
}

void WriteDesktopEntry(const std::string& programPath, const std::set<std::string>& types) {
  // Failures here raise instead of returning false, so MirrorToDesktop can skip the defaults that
  // would name this entry.
  const fs::path folder = fs::path(XdgDataHome()) / "applications";
  std::error_code failure;
  fs::create_directories(folder, failure);
  if (failure) throw EFCreateError("Cannot create " + folder.string() + ". " + failure.message());
  WriteFileAtomically((folder / kAssociationDesktopId).string(),
                      DesktopEntryText(AssociationDesktopEntry(programPath, types)));
}

// Desktop file ids name a file below an applications folder, its subfolders joined by "-".
bool DesktopEntryExists(const std::string& id) {
  // The user's data folder is searched before the system folders. A walk that fails ends the
  // search of that folder, and the next folder is tried.
  std::vector<std::string> folders{XdgDataHome()};
  for (const std::string& folder : XdgDataDirs()) folders.push_back(folder);
  for (const std::string& folder : folders) {
    const fs::path applications = fs::path(folder) / "applications";
    std::error_code failure;
    if (fs::exists(applications / id, failure)) return true;
    for (fs::recursive_directory_iterator file(applications, failure), end; !failure && file != end;
         file.increment(failure)) {
      // Example: applications/kde/viewer.desktop gives the relative path kde/viewer.desktop and
      // the id kde-viewer.desktop.
      std::string candidate = fs::relative(file->path(), applications, failure).string();
      std::replace(candidate.begin(), candidate.end(), '/', '-');
      if (candidate == id) return true;
    }
  }
  return false;
}

// The backup without the entries whose desktop files have gone since.
std::string StillInstalled(const std::string& backup) {
  // Example: "a.desktop;b.desktop;" with b gone gives "a.desktop;". When every entry is present
  // the backup comes back unchanged, and an empty backup names no ids and comes back empty.
  std::string value;
  bool all = true;
  for (const std::string& id : DesktopIds(backup)) {
    if (DesktopEntryExists(id)) value += id + ";";
    else all = false;
  }
  return all ? backup : value;
}

// Only the first id counts: a line that lists our entry after another program's entry is not ours,
// and a missing line is not ours either.
bool IsOurs(const std::optional<std::string>& value) {
  const std::vector<std::string> ids = value ? DesktopIds(*value) : std::vector<std::string>{};
  return !ids.empty() && ids.front() == kAssociationDesktopId;
}

void SetOurDefault(TMimeAppsList& list, const std::string& type) {
  const std::optional<std::string> previous = list.Default(type);
  // The previous line is saved under the type's name only when it is not ours, so a second run
  // does not overwrite the user's line with our own; a missing line is saved as empty.
  if (!IsOurs(previous)) {
    TWritableKey backup(kMimeBackupKey);
    backup->WriteString(type, previous.value_or(""));
    backup.Close();
  }
  list.SetDefault(type, kAssociationDesktopId);
}

void RestoreDefault(TMimeAppsList& list, const std::string& type) {
  if (!IsOurs(list.Default(type))) return;  // another program's by now
  TRegistry store;
  store.SetRootKey(HKEY_CLASSES_ROOT);
  // Without the backup key the backup is empty. An empty result from StillInstalled removes our
  // line instead of leaving a default that names nothing.
  const std::string backup = store.OpenKeyReadOnly(kMimeBackupKey) ? store.ReadString(type) : "";
  if (const std::string restored = StillInstalled(backup); restored.empty()) list.RemoveDefault(type);
  else list.SetDefault(type, restored);
}

void WriteDefaults(const TMirrorPlan& plan, TFailures& failed) {
  // Every change goes to one in-memory copy that is saved once at the end. A failed Save therefore
  // marks every planned type as failed, even those whose change went through.
  TMimeAppsList list((fs::path(XdgConfigHome()) / "mimeapps.list").string());
  const auto each = [&](const std::set<std::string>& types, void (*change)(TMimeAppsList&, const std::string&)) {
    for (const std::string& type : types) {
      try {
        change(list, type);
      } catch (const Exception&) {
        failed.insert(type);
      }
    }
  };
  each(plan.Ours, SetOurDefault);
  each(plan.Released, RestoreDefault);
  try {
    list.Save();
  } catch (const Exception&) {
    failed.insert(plan.Ours.begin(), plan.Ours.end());
    failed.insert(plan.Released.begin(), plan.Released.end());
  }
}

void MirrorToDesktop(const TAssociationUpdate& update, TFailures& failed) {
  const TSystemGlobs system = ReadSystemGlobs();
  const TMirrorPlan plan = PlanMirror(update, system);
  // Without either base folder nothing can be written, so every planned type is reported as
  // failed.
  if (XdgDataHome().empty() || XdgConfigHome().empty()) {
    failed.insert(plan.Ours.begin(), plan.Ours.end());
    failed.insert(plan.Released.begin(), plan.Released.end());
    return;
  }
  // A failed package marks the types that its globs would have defined.
  if (!WriteOwnMimePackage(plan.OwnGlobs, system))
    for (const std::string& extension : plan.OwnGlobs) failed.insert(ExtensionMimeType(extension, system).MimeType);
  if (!plan.Ours.empty()) {
    try {
      WriteDesktopEntry(update.ProgramPath, plan.Ours);
    } catch (const Exception&) {
      failed.insert(plan.Ours.begin(), plan.Ours.end());
      return;  // a default naming a missing entry would open nothing
    }
  }
  WriteDefaults(plan, failed);
}

}  // namespace

// MimeTypes is copied from the set, so the types come out sorted, each once.
TDesktopEntry AssociationDesktopEntry(const std::string& programPath, const std::set<std::string>& types) {
  TDesktopEntry entry;
  entry.Name = "Lumra";
  entry.Comment = kClassDescription;
  entry.Exec = {programPath, "%f"};  // a path, not a URI: the program opens a file name
  entry.Icon = "lumra";
  entry.Categories = {"Graphics", "Viewer"};
  entry.MimeTypes.assign(types.begin(), types.end());
  return entry;
}

// Example: "Targa (*.tga)" gives the list "*.tga;", one pattern and the extension tga. "()" or
// missing parentheses give no extensions, and patterns of two characters or fewer are skipped.
std::vector<std::string> EntryExtensions(const std::string& entryText) {
  const size_t open = entryText.find('(');
  const size_t close = entryText.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::vector<std::string> extensions;
  const std::string list = entryText.substr(open + 1, close - open - 1) + ";";
  for (size_t start = 0, end; (end = list.find(';', start)) != std::string::npos; start = end + 1) {
    const std::string pattern = list.substr(start, end - start);
    if (pattern.size() > 2) extensions.push_back(pattern.substr(2));  // past "*."
  }
  return extensions;
}

bool IsExtensionAssociated(const std::string& extension) {
  TRegistry store;
  store.SetRootKey(HKEY_CLASSES_ROOT);
  // A missing key means the extension is not associated; the key is only opened for reading.
  if (!store.OpenKeyReadOnly(ExtensionKey(extension))) return false;
  try {
    return store.ReadString("") == kAssociationClass;
  } catch (const Exception&) {
    return false;  // a class that is no text is not ours
  }
}

// The registry is written before the mirror. The set returns its members sorted and each once:
// extensions with their dot, MIME types with their slash.
std::vector<std::string> UpdateAssociations(const TAssociationUpdate& update) {
  TFailures failed;
  WriteRegistry(update, failed);
  MirrorToDesktop(update, failed);
  return {failed.begin(), failed.end()};
}

}  // namespace lumra
