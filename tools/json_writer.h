// A small writer for one flat JSON object, enough for lumra-convert's reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumra {

// The text as a JSON string literal, quotes included. Invalid UTF-8 becomes U+FFFD so the
// result is always valid JSON.
std::string JsonQuoted(std::string_view text);

class JsonObjectWriter {
 public:
  void AddString(std::string_view key, std::string_view value);
  void AddInteger(std::string_view key, int64_t value);
  void AddNumber(std::string_view key, double value);  // null when not finite
  void AddBool(std::string_view key, bool value);
  void AddStringArray(std::string_view key, const std::vector<std::string>& values);
  void AddIntegerArray(std::string_view key, const std::vector<int64_t>& values);

  // The object so far, as one line.
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  void AddRaw(std::string_view key, std::string_view jsonValue);

  std::string members_;
};

}  // namespace lumra
