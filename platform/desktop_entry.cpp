/*
 * Builds the text of a freedesktop Desktop Entry and resolves the XDG base folders from the
 * environment. DesktopEntryText joins the Exec arguments, passing field codes through unchanged
 * and sending the others through DesktopExecArgument. DesktopExecArgument first quotes an argument
 * and then applies DesktopStringValue, the same escaping used for Name, Comment, Path and Icon.
 * WriteFileAtomically hands the finished text to a TAtomicFileStream and commits it only after the
 * whole buffer is written.
 */
#include "platform/desktop_entry.h"

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/streams.h"

namespace lumra {

namespace {

// Any of these characters makes an argument quoted; inside the quotes, only the characters of
// kEscapedInQuotes get a backslash.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Only exactly two characters count: "%f" stays a field code, while "%d" or "%fx" is quoted as
// plain text.
bool IsFieldCode(const std::string& argument) {
  return argument.size() == 2 && argument[0] == '%' && std::string_view("fFuUick").find(argument[1]) != std::string_view::npos;
}

// A set but relative value is ignored like an unset one, and with no home the result is empty.
std::string FromEnvironment(const char* name, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(name); value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/" + fallbackBelowHome;
}

}  // namespace

std::string DesktopExecArgument(const std::string& argument) {
  std::string text;
  // Percent signs are doubled before any quoting, so "50%" becomes "50%%".
  for (const char c : argument) text += c == '%' ? std::string("%%") : std::string(1, c);
  // An empty argument is never returned bare; it becomes "" so it still counts as one argument.
  if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) return text;
  // Quoting comes first, then the string escapes of the whole value.
  std::string quoted = "\"";
  for (const char c : text) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // For a"b, quoting gives "a\"b" and this escaping doubles the backslash, giving "a\\"b".
  return DesktopStringValue(quoted);
}

std::string DesktopStringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string DesktopEntryText(const TDesktopEntry& entry) {
  std::string exec;
  for (const std::string& argument : entry.Exec) {
    if (!exec.empty()) exec += ' ';
    exec += IsFieldCode(argument) ? argument : DesktopExecArgument(argument);
  }
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Version=1.0\n"
       << "Name=" << DesktopStringValue(entry.Name) << '\n';
  if (!entry.Comment.empty()) text << "Comment=" << DesktopStringValue(entry.Comment) << '\n';
  text << "Exec=" << exec << '\n';
  if (!entry.Path.empty()) text << "Path=" << DesktopStringValue(entry.Path) << '\n';
  if (!entry.Icon.empty()) text << "Icon=" << DesktopStringValue(entry.Icon) << '\n';
  // Values go out unescaped, each ending in ';', so one category Graphics gives
  // "Categories=Graphics;".
  const auto list = [&text](const char* key, const std::vector<std::string>& values) {
    if (values.empty()) return;
    text << key << '=';
    for (const std::string& value : values) text << value << ';';
    text << '\n';
  };
  list("Categories", entry.Categories);
  list("MimeType", entry.MimeTypes);
  text << "Terminal=false\n";
  return text.str();
}

void WriteFileAtomically(const std::string& fileName, const std::string& text) {
  TAtomicFileStream out(fileName);
  out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  out.Commit();
}

std::string XdgDataHome() { return FromEnvironment("XDG_DATA_HOME", ".local/share"); }
std::string XdgConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::vector<std::string> XdgDataDirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  // Relative and empty entries are dropped, so "/a::b:/c" yields /a and /c.
  std::istringstream list(value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share");
  std::vector<std::string> folders;
  for (std::string folder; std::getline(list, folder, ':');)
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
  return folders;
}

}  // namespace lumra
