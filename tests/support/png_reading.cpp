/*
 * Decodes a PNG file into 8-bit RGBA through libpng, as a check independent of our own readers.
 * ReadPng opens the file, creates the libpng structs and lets ReadInto do the decoding under
 * setjmp. Text chunks are collected only after a whole read. The structs are destroyed on both
 * paths before a failure is reported and an empty result returned.
 */
#include "tests/support/png_reading.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>

namespace lumra::testing {

namespace {

// The setjmp frame owns nothing; contents is filled in place.
bool ReadInto(png_structp png, png_infop info, std::FILE* file, PngContents& contents) {
  // A libpng error jumps back to this point with a nonzero value, and the function returns false
  // with contents partly filled.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  contents.Width = static_cast<int>(png_get_image_width(png, info));
  contents.Height = static_cast<int>(png_get_image_height(png, info));
  contents.BitDepth = png_get_bit_depth(png, info);
  contents.ColorType = png_get_color_type(png, info);
  // These transforms apply after the header fields above are recorded, so BitDepth and ColorType
  // stay the file's own. Palettes and low bit depths are expanded, 16 bits are cut to 8, grey is
  // spread to RGB, and opaque alpha is added after the colours. Every row therefore ends up 4
  // bytes per pixel, matching the buffer below.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  contents.Rgba.resize(static_cast<size_t>(contents.Width) * contents.Height * 4);
  for (int y = 0; y < contents.Height; ++y)
    png_read_row(png, &contents.Rgba[static_cast<size_t>(y) * contents.Width * 4], nullptr);
  png_read_end(png, info);
  return true;
}

}  // namespace

PngContents ReadPng(const std::string& fileName) {
  PngContents contents;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), std::fclose);
  if (!file) {
    ADD_FAILURE() << "cannot open " << fileName;
    return {};
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool read = ReadInto(png, info, file.get(), contents);
  if (read) {
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    // Texts are keyed by keyword, so a repeated keyword keeps its last value.
    for (int i = 0; i < count; ++i) contents.Texts[texts[i].key] = std::string(texts[i].text, texts[i].text_length);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // A failed read discards whatever ReadInto had filled.
  if (!read) {
    ADD_FAILURE() << "libpng cannot read " << fileName;
    return {};
  }
  return contents;
}

}  // namespace lumra::testing
