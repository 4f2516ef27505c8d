// Reads a PNG file back through libpng, as an independent check of what our writers make.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumra::testing {

struct PngContents {
  int Width = 0;
  int Height = 0;
  int BitDepth = 0;
  int ColorType = 0;                         // PNG_COLOR_TYPE_*
  std::vector<uint8_t> Rgba;                 // every pixel expanded to 8-bit RGBA, top row first
  std::map<std::string, std::string> Texts;  // tEXt, zTXt and iTXt chunks by keyword
};

// Fails the current test (and returns an empty result) when libpng cannot read the file.
PngContents ReadPng(const std::string& fileName);

}  // namespace lumra::testing
