// The registry store: the platform's registry of keys and typed values, kept as one text
// file per hive (the registry editor's export format) in the user's configuration folder.
//
// A key's changes are collected while it is open and committed together when it is closed:
// the hive file is locked, read again, the changes are applied to what it holds now and the
// result replaces it atomically. Two running programs writing different values both keep
// theirs, and a program killed at any moment leaves the old file or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_hive.h"

namespace lumra {

enum HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER };

class TRegistry {
 public:
  TRegistry() = default;
  // Closes the open key. A commit that fails here is only reported on stderr: callers that
  // must know call CloseKey themselves.
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root);  // closes the open key
  // The open key's path below the root, without a leading backslash.
  std::string CurrentPath() const;

  // A key path with a leading backslash starts at the root; without one it starts at the open
  // key (at the root when none is open). False for a key that is missing (and not to be
  // created) or a name the store cannot hold.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  // Commits the open key's changes; raises ERegistryException when the hive cannot be
  // written (the changes are then dropped, so nothing is reported twice).
  void CloseKey();
  bool CreateKey(const std::string& key);
  bool KeyExists(const std::string& key);
  bool DeleteKey(const std::string& key);  // with everything below it

  // Values of the open key. Reads raise ERegistryException for a missing value or one of
  // another type or size; a missing string reads as an empty text.
  bool ValueExists(const std::string& name);
  bool ReadBool(const std::string& name);
  int ReadInteger(const std::string& name);
  double ReadFloat(const std::string& name);
  std::string ReadString(const std::string& name);
  std::vector<uint8_t> ReadBinaryData(const std::string& name);
  // Writes raise ERegistryException when no key is open for writing.
  void WriteBool(const std::string& name, bool value);
  void WriteInteger(const std::string& name, int value);
  void WriteFloat(const std::string& name, double value);  // 8 bytes, REG_BINARY
  void WriteString(const std::string& name, const std::string& value);
  void WriteBinaryData(const std::string& name, const void* buffer, size_t size);
  bool DeleteValue(const std::string& name);

  // $LUMRA_REGISTRY_DIR, else $XDG_CONFIG_HOME/lumra/registry (~/.config when unset).
  static std::string HiveFolder();
  static std::string HiveFileName(HKEY root);

 private:
  struct TChange {
    enum class TKind { AddKey, DeleteKey, SetValue, DeleteValue } Kind;
    std::vector<std::string> Path;
    TRegValue Value;  // SetValue: the value; DeleteValue: its name
  };

  bool ResolvePath(const std::string& key, std::vector<std::string>& path) const;
  bool Open(const std::string& key, bool canCreate, bool readOnly);
  TRegKey& Hive();
  TRegKey* CurrentKey();
  const TRegValue& ExistingValue(const std::string& name);
  void WriteValue(const std::string& name, uint32_t type, std::vector<uint8_t> data);
  void Change(TChange change);
  static void Apply(const TChange& change, TRegKey& hive);
  void Commit();

  HKEY root_ = HKEY_CURRENT_USER;
  std::unique_ptr<TRegKey> hive_;  // while a key is open: the hive as read at opening, changed
  bool keyOpen_ = false;
  bool readOnly_ = false;
  std::vector<std::string> currentPath_;
  std::vector<TChange> changes_;  // not yet committed
};

}  // namespace lumra
