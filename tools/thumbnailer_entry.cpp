// lumra-thumbnailer-entry TEMPLATE OUTPUT: writes the thumbnailer entry, its @MIME_TYPES@
// replaced by the types of the file associations the viewer offers, mapped to MIME types the
// way its desktop entry maps them, so the two lists cannot drift apart.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "config/configur_texts.h"
#include "platform/associations.h"
#include "platform/associations_mime.h"
#include "platform/desktop_entry.h"

namespace lumra {
namespace {

constexpr std::string_view kPlaceholder = "@MIME_TYPES@";

std::string MimeTypeList() {
  const TSystemGlobs system = ReadSystemGlobs();
  std::set<std::string> types;
  for (const char* entry : configur_texts::AssociationEntries) {
    for (const std::string& extension : EntryExtensions(entry)) {
      if (std::string type = ExtensionMimeType(extension, system).MimeType; !type.empty())
        types.insert(std::move(type));
    }
  }
  std::string list;
  for (const std::string& type : types) list += type + ';';
  return list;
}

}  // namespace
}  // namespace lumra

int main(int argc, char** argv) {
  using namespace lumra;
  if (argc != 3) {
    std::fputs("usage: lumra-thumbnailer-entry TEMPLATE OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find(kPlaceholder);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "lumra-thumbnailer-entry: %s: no %s in the template\n", argv[1], kPlaceholder.data());
    return 1;
  }
  text.replace(at, kPlaceholder.size(), MimeTypeList());
  try {
    WriteFileAtomically(argv[2], text);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumra-thumbnailer-entry: %s\n", error.what());
    return 1;
  }
  return 0;
}
