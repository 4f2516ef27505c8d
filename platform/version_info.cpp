/*
 * Reads the version resource back out of a program file. ReadElfSection walks the ELF section
 * header table, with every read bounded by the file's size, and returns one named section's bytes.
 * TVersionInfoReader splits those bytes into key and value pairs and takes the first language and
 * code page pair of the translation entry. From that pair it builds the full key of each string
 * value, matching keys without regard to case.
 */
#include "platform/version_info.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/program_folders.h"

namespace lumra {

namespace {

// 65536 bytes; it caps both the name table and the section read, so a header claiming a huge size
// allocates nothing large.
constexpr uint64_t kMaxSectionSize = 1 << 16;  // a version resource is a few hundred bytes
// sizeof counts the literal's own terminating zero, which is dropped here; the zero written inside
// the macro stays part of the magic.
constexpr std::string_view kMagic{LUMRA_VERSION_MAGIC, sizeof(LUMRA_VERSION_MAGIC) - 1};
constexpr std::string_view kTranslationKey = "\\VarFileInfo\\Translation";
constexpr std::string_view kStringBlock = "\\StringFileInfo\\";

// Reads exactly `size` bytes at `offset`, never beyond the file's end.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    std::error_code unknown;
    // If the size cannot be learned it is 0, and every Read then fails.
    size_ = std::filesystem::file_size(file, unknown);
    if (unknown) size_ = 0;
  }
  bool Read(uint64_t offset, uint64_t size, void* into) {
    // Written as size > size_ - offset so that offset + size cannot overflow: with size_ 100,
    // offset 90 and size 20, 20 > 10 refuses.
    if (!in_ || offset > size_ || size > size_ - offset) return false;
    in_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in_.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
  }
  std::optional<std::string> ReadString(uint64_t offset, uint64_t size) {
    std::string bytes(size, '\0');
    if (!Read(offset, size, bytes.data())) return std::nullopt;
    return bytes;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

template <class Header, class Section>
std::string FindSection(FileReader& file, std::string_view sectionName) {
  Header header;
  // Entries are read straight into Section, so a header whose entry size differs is refused.
  if (!file.Read(0, sizeof header, &header) || header.e_shentsize != sizeof(Section)) return {};
  const auto sectionAt = [&](uint64_t index) -> std::optional<Section> {
    Section section;
    if (index >= header.e_shnum || !file.Read(header.e_shoff + index * sizeof(Section), sizeof section, &section))
      return std::nullopt;
    return section;
  };
  // e_shstrndx names the section holding the section names; without it no name can match.
  const std::optional<Section> names = sectionAt(header.e_shstrndx);
  if (!names || names->sh_size > kMaxSectionSize) return {};
  const std::optional<std::string> nameTable = file.ReadString(names->sh_offset, names->sh_size);
  if (!nameTable) return {};
  for (uint64_t index = 0; index < header.e_shnum; ++index) {
    const std::optional<Section> section = sectionAt(index);
    if (!section || section->sh_name >= nameTable->size()) continue;
    // c_str adds a zero after the table, so a name at its last byte without its own zero still
    // ends inside the string.
    if (std::string_view(nameTable->c_str() + section->sh_name) != sectionName) continue;
    // The first section with the name decides: SHT_NOBITS has no bytes in the file, and one over
    // the cap gives empty.
    if (section->sh_type == SHT_NOBITS || section->sh_size > kMaxSectionSize) return {};
    return file.ReadString(section->sh_offset, section->sh_size).value_or(std::string());
  }
  return {};
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "0409 04E4 ..." -> "040904E4": the first pair, as the string blocks are named.
std::string FirstTranslation(std::string_view table) {
  // Needs four digits, a space and four more; "0409 04e4" becomes "040904E4", upper case as the
  // string keys spell it.
  if (table.size() < 9 || table[4] != ' ') return {};
  std::string pair = std::string(table.substr(0, 4)) + std::string(table.substr(5, 4));
  if (!std::all_of(pair.begin(), pair.end(), [](unsigned char c) { return std::isxdigit(c); })) return {};
  std::transform(pair.begin(), pair.end(), pair.begin(), [](unsigned char c) { return std::toupper(c); });
  return pair;
}

}  // namespace

std::string ReadElfSection(const std::filesystem::path& fileName, std::string_view sectionName) {
  FileReader file(fileName);
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
  const unsigned char hostOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  // Headers are read as native structs without swapping, so only the host's byte order is
  // accepted.
  if (ident[EI_DATA] != hostOrder) return {};
  switch (ident[EI_CLASS]) {
    case ELFCLASS64: return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, sectionName);
    case ELFCLASS32: return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, sectionName);
    default: return {};
  }
}

TVersionInfoReader::TVersionInfoReader(const std::filesystem::path& programFile) {
  // A missing or non-ELF file gives empty bytes, and Parse then leaves the reader without entries.
  Parse(ReadElfSection(programFile, LUMRA_VERSION_SECTION));
}

TVersionInfoReader::TVersionInfoReader() : TVersionInfoReader(ProgramFile()) {}

TVersionInfoReader TVersionInfoReader::FromResource(std::string_view resource) {
  // The tag skips the file read, so FromResource starts from an empty reader.
  TVersionInfoReader reader{TEmpty{}};
  reader.Parse(resource);
  return reader;
}

void TVersionInfoReader::Parse(std::string_view resource) {
  if (!resource.starts_with(kMagic)) return;
  resource.remove_prefix(kMagic.size());
  // Key and value alternate, each ended by a zero; an empty key or a cut-off pair ends the list.
  while (true) {
    const size_t keyEnd = resource.find('\0');
    // An empty key is the array's terminating zero, the end marker; no zero at all means bytes
    // without a key.
    if (keyEnd == 0 || keyEnd == std::string_view::npos) break;
    const size_t valueEnd = resource.find('\0', keyEnd + 1);
    if (valueEnd == std::string_view::npos) break;
    // For "A\0B\0", keyEnd is 1 and valueEnd 3, giving key "A" and value "B"; four bytes are then
    // dropped.
    entries_.emplace_back(resource.substr(0, keyEnd), resource.substr(keyEnd + 1, valueEnd - keyEnd - 1));
    resource.remove_prefix(valueEnd + 1);
  }
  if (const std::string* table = Find(kTranslationKey)) translation_ = FirstTranslation(*table);
}

const std::string* TVersionInfoReader::Find(std::string_view key) const {
  // Searched in resource order, so of duplicate keys the first one wins.
  for (const auto& [name, value] : entries_)
    if (SameText(name, key)) return &value;
  return nullptr;
}

std::string TVersionInfoReader::StringValue(std::string_view name) const {
  // Without a translation no string key can be built.
  if (translation_.empty()) return kNoSuchVersionInfo;
  // With translation "040904E4" and name "FileVersion" the key is
  // "\StringFileInfo\040904E4\FileVersion".
  const std::string* value = Find(std::string(kStringBlock) + translation_ + "\\" + std::string(name));
  return value != nullptr ? *value : kNoSuchVersionInfo;
}

}  // namespace lumra
