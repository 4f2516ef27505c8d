/*
 * Keeps a registry-like store as one text hive file per root under HiveFolder(). TRegistry applies
 * each change at once to an in-memory snapshot and also queues it. Commit rereads the file under
 * an exclusive lock, replays the queued changes onto what the file holds now, and writes the
 * result atomically, so writers in other processes merge rather than overwrite each other. Commit
 * runs from CloseKey, which Open, SetRootKey and the destructor call, or straight after a change
 * made with no key open. Reads use the snapshot loaded when the key was opened, or a fresh load on
 * each look when none is open.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace lumra {

namespace {

// Any root other than HKEY_CLASSES_ROOT maps to the current user's name.
const char* RootName(HKEY root) { return root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER"; }

// HOME comes first, then the password database, then "/".
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_dir;
  return "/";
}

// Byte k holds bits >> 8k, so 0x0102 with size 4 gives 02 01 00 00.
std::vector<uint8_t> LittleEndian(uint64_t bits, int size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (int k = 0; k < size; ++k) bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(bits >> (8 * k));
  return bytes;
}

uint64_t FromLittleEndian(const std::vector<uint8_t>& bytes) {
  uint64_t bits = 0;
  // Reads from the last byte back, so 02 01 00 00 gives 0x0102.
  for (size_t k = bytes.size(); k-- > 0;) bits = (bits << 8) | bytes[k];
  return bits;
}

bool IsValueName(const std::string& name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;  // would break the value's line
  return true;
}

// One hive file, locked from opening to destruction. The lock is held on the file itself;
// as a commit replaces the file, a waiter that finally gets its lock checks that it holds
// the file now under that name and otherwise locks again.
class THiveFile {
 public:
  // A missing hive with create off gives an empty hive. Any other open failure sets the file aside
  // once and retries. A second failure, or a missing folder when creating, throws if creating and
  // gives an empty hive otherwise.
  THiveFile(std::string fileName, HKEY root, bool create) : fileName_(std::move(fileName)) {
    bool setAside = false;
    while (!OpenAndLock(create)) {
      const int error = errno;
      const bool missing = error == ENOENT || error == ENOTDIR;
      if (missing && !create) break;  // no hive yet: empty
      if (setAside || missing) {
        if (!create) break;
        throw ERegistryException("Cannot open the registry file " + fileName_ + ". " + std::strerror(error));
      }
      SetAside(std::strerror(error));
      setAside = true;
    }
    // An empty root key, kept when no file was opened.
    keys_ = std::make_unique<TRegKey>(RootName(root));
    if (fd_ < 0) return;
    try {
      // If the text cannot be parsed, keys_ stays the empty root, so a writer starts from an empty
      // hive.
      keys_ = HiveFromText(ReadAll(), RootName(root));
    } catch (const Exception& damaged) {
      SetAside(damaged.Message);
    }
  }
  ~THiveFile() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  THiveFile(const THiveFile&) = delete;
  THiveFile& operator=(const THiveFile&) = delete;

  // Moves the keys out, leaving keys_ null, so it is meant to be called once.
  std::unique_ptr<TRegKey> TakeKeys() { return std::move(keys_); }

  // Clears leftover temporaries, writes the whole hive through an atomic stream, then syncs the
  // folder.
  void Write(const TRegKey& keys, HKEY root) {
    RemoveLeftoverTemporaries();
    const std::string text = HiveToText(keys, RootName(root));
    TAtomicFileStream out(fileName_);
    out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    out.Commit();
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(std::filesystem::path(fileName_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }

 private:
  bool OpenAndLock(bool create) {
    while (true) {
      // The descriptor is read-only, since only the lock is needed here; writing goes through
      // TAtomicFileStream.
      const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
      if (fd < 0) return false;
      int locked;
      // A blocking exclusive lock, retried when a signal interrupts the wait.
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      struct stat held {}, named {};
      // The lock counts only if the held descriptor and the name refer to the same inode on the
      // same device.
      if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(fileName_.c_str(), &named) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        fd_ = fd;
        return true;
      }
      const int error = errno;
      ::close(fd);
      // A lock failure is returned with its errno kept for the caller.
      if (locked != 0) {
        errno = error;
        return false;
      }
      // Replaced or set aside while we waited: lock what the name holds now.
    }
  }

  std::string ReadAll() const {
    std::string text;
    char buffer[65536];
    for (off_t offset = 0;;) {
      // pread from an explicit offset, with interrupted reads retried. Any other error throws
      // EReadError.
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EReadError(std::strerror(errno));
      if (got == 0) return text;
      text.append(buffer, static_cast<size_t>(got));
      offset += got;
    }
  }

  // Keeps a file that cannot be read under a new name, so that nothing the user had is
  // overwritten, and says so once.
  void SetAside(const std::string& reason) {
    std::string kept = fileName_ + ".corrupt";
    std::error_code ignored;
    // Picks the first free name: ".corrupt", then ".corrupt-1", ".corrupt-2" and so on.
    for (int n = 1; std::filesystem::exists(kept, ignored); ++n) kept = fileName_ + ".corrupt-" + std::to_string(n);
    if (::rename(fileName_.c_str(), kept.c_str()) == 0) {
      std::fprintf(stderr, "lumra: the registry file %s cannot be read (%s); it is kept as %s and the hive starts empty\n",
                   fileName_.c_str(), reason.c_str(), kept.c_str());
    } else {
      // If the rename fails, the file stays where it is and only the message is printed.
      std::fprintf(stderr, "lumra: the registry file %s cannot be read (%s) nor set aside (%s)\n", fileName_.c_str(),
                   reason.c_str(), std::strerror(errno));
    }
  }

  // Temporary files of a writer killed before its rename; no live writer has one, as a
  // writer holds the lock from before it creates its file until after it renames it.
  void RemoveLeftoverTemporaries() const {
    const std::filesystem::path target(fileName_);
    const std::string prefix = target.filename().string() + ".tmp-";
    std::error_code ignored;
    // Removes every entry in the folder whose name starts with "<hive file name>.tmp-". Errors are
    // ignored.
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ignored))
      if (entry.path().filename().string().starts_with(prefix)) std::filesystem::remove(entry.path(), ignored);
  }

  std::string fileName_;
  int fd_ = -1;
  std::unique_ptr<TRegKey> keys_;
};

std::unique_ptr<TRegKey> LoadHive(HKEY root) {
  // Reads without creating. The lock is released as the temporary THiveFile is destroyed.
  return THiveFile(TRegistry::HiveFileName(root), root, false).TakeKeys();
}

[[noreturn]] void RaiseGetDataFailed(const std::string& name) {
  throw ERegistryException(Format("Failed to get data for '%s'", {name}));
}
[[noreturn]] void RaiseInvalidType(const std::string& name) {
  throw ERegistryException(Format("Invalid data type for '%s'", {name}));
}
[[noreturn]] void RaiseSetDataFailed(const std::string& name) {
  throw ERegistryException(Format("Failed to set data for '%s'", {name}));
}

}  // namespace

// Commits pending changes. A failure is printed instead of thrown, so the destructor never throws.
TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (const Exception& failure) {
    std::fprintf(stderr, "lumra: %s\n", failure.Message.c_str());
  }
}

std::string TRegistry::HiveFolder() {
  // LUMRA_REGISTRY_DIR overrides the folder. With HOME=/home/u and no XDG_CONFIG_HOME, the result
  // is /home/u/.config/lumra/registry.
  if (const char* folder = std::getenv("LUMRA_REGISTRY_DIR"); folder != nullptr && folder[0] != '\0') return folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The base directory specification ignores a relative path here.
  const std::string base = config != nullptr && config[0] == '/' ? config : HomeFolder() + "/.config";
  return base + "/lumra/registry";
}

// For example <folder>/HKEY_CURRENT_USER.reg.
std::string TRegistry::HiveFileName(HKEY root) { return HiveFolder() + "/" + RootName(root) + ".reg"; }

void TRegistry::SetRootKey(HKEY root) {
  // Pending changes are committed to the old root before switching.
  CloseKey();
  root_ = root;
}

std::string TRegistry::CurrentPath() const {
  std::string path;
  // The open key's parts joined with backslashes, for example "A\B"; empty at the root.
  for (const std::string& part : currentPath_) path += (path.empty() ? "" : "\\") + part;
  return path;
}

// ---- Keys ----

bool TRegistry::ResolvePath(const std::string& key, std::vector<std::string>& path) const {
  // A leading backslash starts from the root. Otherwise the path is relative to the open key, or
  // to the root when none is open: with "A\B" open, "C" resolves to A, B, C.
  const bool absolute = !key.empty() && key.front() == '\\';
  std::vector<std::string> parts;
  if (!SplitKeyPath(absolute ? std::string_view(key).substr(1) : std::string_view(key), parts)) return false;
  path = absolute || !keyOpen_ ? std::vector<std::string>{} : currentPath_;
  path.insert(path.end(), parts.begin(), parts.end());
  return true;
}

bool TRegistry::Open(const std::string& key, bool canCreate, bool readOnly) {
  std::vector<std::string> path;
  if (!ResolvePath(key, path)) return false;
  // Closing first commits earlier changes, so the new snapshot includes them. A path that fails to
  // resolve returns before this, leaving the current key open.
  CloseKey();
  hive_ = LoadHive(root_);
  // No key is open afterwards, since the previous one was already closed.
  if (hive_->FindPath(path) == nullptr && !canCreate) {
    hive_.reset();
    return false;
  }
  keyOpen_ = true;
  readOnly_ = readOnly;
  currentPath_ = path;
  // A created key is queued as an AddKey change, so it reaches the file at the next commit.
  if (hive_->FindPath(path) == nullptr) Change({TChange::TKind::AddKey, path, {}});
  return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) { return Open(key, canCreate, false); }

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, true); }

void TRegistry::CloseKey() {
  keyOpen_ = false;
  readOnly_ = false;
  currentPath_.clear();
  // keyOpen_ is already false when Commit runs, so Commit drops the snapshot and the next look
  // rereads the file.
  hive_.reset();
  Commit();
}

bool TRegistry::CreateKey(const std::string& key) {
  std::vector<std::string> path;
  // Refuses the root itself. The open key stays as it was.
  if (readOnly_ || !ResolvePath(key, path) || path.empty()) return false;
  Change({TChange::TKind::AddKey, path, {}});
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  std::vector<std::string> path;
  return ResolvePath(key, path) && Hive().FindPath(path) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::vector<std::string> path;
  // The root cannot be deleted, and a missing key gives false.
  if (readOnly_ || !ResolvePath(key, path) || path.empty() || Hive().FindPath(path) == nullptr) return false;
  Change({TChange::TKind::DeleteKey, path, {}});
  return true;
}

// The hive as it stands: the snapshot of the open key, else freshly read.
TRegKey& TRegistry::Hive() {
  // With no key open, every call reloads the hive from the file.
  if (!keyOpen_ || !hive_) hive_ = LoadHive(root_);
  return *hive_;
}

TRegKey* TRegistry::CurrentKey() { return keyOpen_ ? Hive().FindPath(currentPath_) : nullptr; }

// ---- Values ----

bool TRegistry::ValueExists(const std::string& name) {
  const TRegKey* key = CurrentKey();
  return key != nullptr && key->FindValue(name) != nullptr;
}

const TRegValue& TRegistry::ExistingValue(const std::string& name) {
  const TRegKey* key = CurrentKey();
  const TRegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
  // A missing value, or no open key, raises "Failed to get data".
  if (value == nullptr) RaiseGetDataFailed(name);
  return *value;
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

int TRegistry::ReadInteger(const std::string& name) {
  const TRegValue& value = ExistingValue(name);
  // A DWORD must be exactly 4 bytes. Bytes FF FF FF FF read as -1.
  if (value.Type != REG_DWORD || value.Data.size() != 4) RaiseInvalidType(name);
  return static_cast<int32_t>(static_cast<uint32_t>(FromLittleEndian(value.Data)));
}

double TRegistry::ReadFloat(const std::string& name) {
  const TRegValue& value = ExistingValue(name);
  // A float is an 8-byte REG_BINARY holding the double's bit pattern.
  if (value.Type != REG_BINARY || value.Data.size() != sizeof(double)) RaiseInvalidType(name);
  const uint64_t bits = FromLittleEndian(value.Data);
  double number;
  std::memcpy(&number, &bits, sizeof number);
  return number;
}

std::string TRegistry::ReadString(const std::string& name) {
  // A missing string reads as empty instead of raising. A value of another type still raises.
  if (!ValueExists(name)) return {};
  const TRegValue& value = ExistingValue(name);
  if (value.Type != REG_SZ) RaiseInvalidType(name);
  return {value.Data.begin(), value.Data.end()};
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) {
  const TRegValue& value = ExistingValue(name);
  if (value.Type != REG_BINARY) RaiseInvalidType(name);
  return value.Data;
}

void TRegistry::WriteValue(const std::string& name, uint32_t type, std::vector<uint8_t> data) {
  // Writing with no key open, on a read-only key, or under a name with control characters raises.
  if (!keyOpen_ || readOnly_ || !IsValueName(name)) RaiseSetDataFailed(name);
  Change({TChange::TKind::SetValue, currentPath_, {name, type, std::move(data)}});
}

void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteInteger(const std::string& name, int value) {
  // Negative numbers are stored as their two's-complement bits.
  WriteValue(name, REG_DWORD, LittleEndian(static_cast<uint32_t>(value), 4));
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteValue(name, REG_BINARY, LittleEndian(bits, 8));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteValue(name, REG_SZ, {value.begin(), value.end()});
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  WriteValue(name, REG_BINARY, {bytes, bytes + size});
}

bool TRegistry::DeleteValue(const std::string& name) {
  // Returns false on a read-only key or for a missing value.
  if (readOnly_ || !ValueExists(name)) return false;
  Change({TChange::TKind::DeleteValue, currentPath_, {name, REG_NONE, {}}});
  return true;
}

// ---- Committing ----

void TRegistry::Change(TChange change) {
  // The change is applied to the snapshot now, so reads in the same session see it. It is also
  // queued for the file, and with no key open it is committed at once.
  Apply(change, Hive());
  changes_.push_back(std::move(change));
  if (!keyOpen_) Commit();
}

void TRegistry::Apply(const TChange& change, TRegKey& hive) {
  switch (change.Kind) {
    case TChange::TKind::AddKey: hive.AddPath(change.Path); break;
    case TChange::TKind::DeleteKey: {
      // Path is never empty here, because DeleteKey refuses the root.
      std::vector<std::string> parent(change.Path.begin(), change.Path.end() - 1);
      if (TRegKey* key = hive.FindPath(parent)) key->DeleteKey(change.Path.back());
      break;
    }
    // AddPath creates any missing keys, so a value written under a key another process deleted
    // recreates that key.
    case TChange::TKind::SetValue: hive.AddPath(change.Path).SetValue(change.Value); break;
    case TChange::TKind::DeleteValue:
      if (TRegKey* key = hive.FindPath(change.Path)) key->DeleteValue(change.Value.Name);
      break;
  }
}

void TRegistry::Commit() {
  if (changes_.empty()) return;
  // The queue is emptied before writing, so if the commit fails these changes are dropped rather
  // than retried.
  const std::vector<TChange> changes = std::move(changes_);
  changes_.clear();
  if (!keyOpen_) hive_.reset();  // the next look reads what was written
  const std::string fileName = HiveFileName(root_);
  try {
    std::filesystem::create_directories(HiveFolder());
    // Creates the file if missing and holds the lock through the replay and the write.
    THiveFile file(fileName, root_, true);
    std::unique_ptr<TRegKey> current = file.TakeKeys();
    // Replays onto the file's current contents, not the snapshot, so other writers' changes
    // survive.
    for (const TChange& change : changes) Apply(change, *current);
    file.Write(*current, root_);
  } catch (const ERegistryException&) {
    // Registry errors pass through unchanged. Other failures are rethrown as ERegistryException
    // naming the file.
    throw;
  } catch (const Exception& failure) {
    throw ERegistryException("Cannot write the registry file " + fileName + ". " + failure.Message);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw ERegistryException("Cannot write the registry file " + fileName + ". " + failure.code().message());
  }
}

}  // namespace lumra
