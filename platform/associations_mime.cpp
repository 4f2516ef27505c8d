/*
 * Maps file extensions to MIME types from the system's globs2 files, and writes a shared-mime-info
 * package for the extensions the system does not know. ReadSystemGlobs builds the extension table.
 * ExtensionMimeType checks that table first, then the never-claimed, sibling and own-type tables.
 * OwnMimePackageText runs the same lookup again to pick out the OwnGlob extensions and groups them
 * by type.
 */
#include "platform/associations_mime.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/desktop_entry.h"

namespace lumra {

namespace {

// Formats the system's database does not describe, with the signature each file starts
// with where the format has one.
struct TOwnType {
  const char* Extension;
  const char* MimeType;
  const char* Comment;
  const char* Magic;  // shared-mime-info <match> element, or nullptr
};

// Two extensions may share one type, as cel and pic do; the package then writes one element with
// both globs.
constexpr TOwnType kOwnTypes[] = {
    {"cel", "image/x-lumra-autodesk", "Autodesk image", R"(<match type="little16" value="0x9119" offset="0"/>)"},
    {"pic", "image/x-lumra-autodesk", "Autodesk image", R"(<match type="little16" value="0x9119" offset="0"/>)"},
    {"cut", "image/x-lumra-halo-cut", "Dr. Halo image", nullptr},
    {"psp", "image/x-lumra-paintshop", "Paint Shop Pro image",
     R"(<match type="string" value="Paint Shop Pro Image File" offset="0"/>)"},
    {"rla", "image/x-lumra-rla", "Wavefront RLA image", R"(<match type="big16" value="0xfffe" offset="26"/>)"},
    {"rpf", "image/x-lumra-rla", "Wavefront RLA image", R"(<match type="big16" value="0xfffe" offset="26"/>)"},
};

// Other names of a format the system may know under its usual extension.
constexpr std::pair<const char*, const char*> kSiblings[] = {
    {"jif", "jpg"}, {"pdd", "psd"}, {"bw", "sgi"}, {"rgba", "sgi"}, {"pcc", "pcx"}, {"win", "tga"},
};

// This list is checked only after the system table, so a system that knows .scr still gives its
// image type, if it has one.
constexpr const char* kNeverClaimed[] = {"scr"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

const TOwnType* OwnType(const std::string& extension) {
  for (const TOwnType& own : kOwnTypes)
    if (extension == own.Extension) return &own;
  return nullptr;
}

// The heaviest image type claiming the extension; empty when none does.
std::string SystemImageType(const std::string& extension, const TSystemGlobs& system) {
  const auto found = system.find(extension);
  if (found == system.end()) return {};
  const TMimeGlob* best = nullptr;
  for (const TMimeGlob& glob : found->second)
    if (glob.MimeType.starts_with("image/") && (best == nullptr || glob.Weight > best->Weight)) best = &glob;
  return best != nullptr ? best->MimeType : std::string();
}

// One globs2 line: "weight:type:glob[:flags]"; only "*.ext" globs matter here.
void AddGlobLine(const std::string& line, TSystemGlobs& globs) {
  if (line.empty() || line[0] == '#') return;
  std::istringstream fields(line);
  std::string weight, type, pattern;
  // A line with fewer than three fields is skipped; a fourth field, the flags, is never read.
  if (!std::getline(fields, weight, ':') || !std::getline(fields, type, ':') || !std::getline(fields, pattern, ':'))
    return;
  // Patterns with another wildcard after "*." are skipped, as "*.[jJ][pP]g" would be, because they
  // name no single extension.
  if (!pattern.starts_with("*.") || pattern.find_first_of("*?[", 2) != std::string::npos) return;
  // A weight that is not a number parses as 0.
  const int parsedWeight = std::atoi(weight.c_str());
  // Keys are lower-cased, so "*.JPG" and "*.jpg" add to the same list.
  globs[Lower(pattern.substr(2))].push_back({parsedWeight, type});
}

}  // namespace

TSystemGlobs ReadSystemGlobs() {
  TSystemGlobs globs;
  for (const std::string& folder : XdgDataDirs()) {
    // A folder without globs2 opens no file and adds nothing. Globs from every folder are
    // appended, duplicates included.
    std::ifstream file(folder + "/mime/globs2");
    for (std::string line; std::getline(file, line);) AddGlobLine(line, globs);
  }
  return globs;
}

TExtensionType ExtensionMimeType(const std::string& extension, const TSystemGlobs& system) {
  const std::string ext = Lower(extension);
  // A known extension never falls through to the later tables, even when its system type is empty.
  if (system.contains(ext)) return {SystemImageType(ext, system), false};
  if (std::ranges::find(kNeverClaimed, ext) != std::end(kNeverClaimed)) return {};
  // Example: "JIF" lowers to "jif". Unknown to the system, it gets the image type of "jpg", marked
  // OwnGlob so our package adds the glob.
  for (const auto& [name, sibling] : kSiblings)
    if (ext == name)
      if (std::string type = SystemImageType(sibling, system); !type.empty()) return {type, true};
  if (const TOwnType* own = OwnType(ext)) return {own->MimeType, true};
  // An extension found in no table gets a generated type: "xyz" gives "image/x-lumra-xyz".
  return {"image/x-lumra-" + ext, true};
}

std::string OwnMimePackageText(const std::vector<std::string>& extensions, const TSystemGlobs& system) {
  std::map<std::string, std::vector<std::string>> globsByType;
  for (const std::string& extension : extensions)
    if (const TExtensionType type = ExtensionMimeType(extension, system); type.OwnGlob)
      globsByType[type.MimeType].push_back(Lower(extension));

  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const auto& [mimeType, globs] : globsByType) {
    xml << "  <mime-type type=\"" << mimeType << "\">\n";
    // Comment and magic come from the first extension's own-table entry, and only when that
    // entry's type is the group's type; a sibling group, such as one under the jpg type, gets
    // globs alone.
    if (const TOwnType* own = OwnType(globs.front()); own != nullptr && mimeType == own->MimeType) {
      xml << "    <comment>" << own->Comment << "</comment>\n";
      if (own->Magic != nullptr) xml << "    <magic priority=\"50\">" << own->Magic << "</magic>\n";
    }
    for (const std::string& glob : globs) xml << "    <glob pattern=\"*." << glob << "\"/>\n";
    xml << "  </mime-type>\n";
  }
  xml << "</mime-info>\n";
  return xml.str();
}

}  // namespace lumra
