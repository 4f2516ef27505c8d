// One hive of the registry store in memory, and its text form: the registry editor's export
// format ("Windows Registry Editor Version 5.00"), which a person can read and edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumra {

// Registry value types, numbered as the platform numbers them (the text form spells the
// number in "hex(N):").
enum TRegValueType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

struct TRegValue {
  std::string Name;  // empty: the key's default value
  uint32_t Type = REG_NONE;
  // REG_SZ: the UTF-8 text without terminator; REG_DWORD: 4 bytes, little-endian; any
  // other type: the bytes as stored (REG_EXPAND_SZ and REG_MULTI_SZ in UTF-16LE).
  std::vector<uint8_t> Data;
};

// Names of keys and values compare without regard to case and keep the case they were
// first written with.
bool SameName(std::string_view a, std::string_view b);

class TRegKey {
 public:
  explicit TRegKey(std::string name = {}) : Name(std::move(name)) {}

  TRegKey* FindKey(std::string_view name) const;
  TRegKey& AddKey(std::string_view name);  // the existing key of that name, else a new one
  bool DeleteKey(std::string_view name);
  // The key at the end of the path (already split), or nullptr when a part is missing.
  TRegKey* FindPath(const std::vector<std::string>& path);
  TRegKey& AddPath(const std::vector<std::string>& path);

  const TRegValue* FindValue(std::string_view name) const;
  void SetValue(TRegValue value);  // replaces a value of the same name in its place
  bool DeleteValue(std::string_view name);

  std::string Name;
  std::vector<TRegValue> Values;  // in the order written
  std::vector<std::unique_ptr<TRegKey>> Keys;
};

// "SOFTWARE\Korvaline\Lumra" into its parts. False for a name the store cannot hold: an
// empty part inside the path, or a control character. A trailing backslash is allowed.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts);

// The hive as export text under its root name ("HKEY_CURRENT_USER"), CR LF line ends.
std::string HiveToText(const TRegKey& root, std::string_view rootName);
// Parses export text (UTF-8, with or without a byte-order mark, or UTF-16LE with one).
// Raises ERegistryException naming the line for text that is not a hive of this root.
std::unique_ptr<TRegKey> HiveFromText(std::string_view text, std::string_view rootName);

}  // namespace lumra
