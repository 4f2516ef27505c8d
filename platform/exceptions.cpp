/*
 * Format makes one left-to-right pass, copying characters and putting the next argument in place
 * of each "%s" or "%d"; a trailing lone '%' and other directives are copied as they are.
 */
#include "platform/exceptions.h"

namespace lumra {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char directive = pattern[i + 1];
      if (directive == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((directive == 's' || directive == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace lumra
