/*
 * Runs peer decoders as external programs writing into a scratch folder, and reads what they wrote
 * back as 8-bit samples. ImageMagickPixels builds a convert command line: settings, input,
 * operators, depth, and finally a map:file output that holds raw samples. NetpbmDecoding runs a
 * converter through sh and parses its output with ReadNetpbm; RgbaOf and NetpbmRgb then reshape
 * that result. A failing program or malformed output adds a non-fatal test failure and returns an
 * empty result.
 */
#include "tests/support/peer_decodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/test_files.h"

namespace lumra::testing {

std::vector<uint8_t> ImageMagickPixels(const std::string& input, const std::string& map,
                                       const ImageMagickOptions& options) {
  ScratchDir dir;
  const std::string out = dir.File("pixels.raw");
  std::vector<std::string> command = {"convert"};
  command.insert(command.end(), options.settings.begin(), options.settings.end());
  command.push_back(input);
  command.insert(command.end(), options.operators.begin(), options.operators.end());
  // 16-bit samples are requested in MSB order, so each pair below combines as high byte first.
  if (options.scaleFrom16Bits) {
    command.insert(command.end(), {"-endian", "MSB", "-depth", "16"});
  } else {
    command.insert(command.end(), {"-depth", "8"});
  }
  // The map prefix, such as "RGBA:", makes convert write headerless samples in that channel order.
  command.push_back(map + ":" + out);
  std::string log;
  if (RunProgram(command, &log) != 0) {
    ADD_FAILURE() << "convert failed on " << input << ": " << log;
    return {};
  }
  const std::vector<uint8_t> samples = ReadFileBytes(out);
  if (!options.scaleFrom16Bits) return samples;
  // Worked example: the bytes 0x80 0x00 give 32768, and 32768 * 255 / 65535 truncates to 127. The
  // largest product, 65535 * 255, fits in 32 bits.
  std::vector<uint8_t> scaled(samples.size() / 2);
  for (size_t i = 0; i < scaled.size(); ++i) {
    scaled[i] = uint8_t(((samples[2 * i] << 8) | samples[2 * i + 1]) * 255u / 65535u);
  }
  return scaled;
}

namespace {

// The header of a P7 file: "KEY value" lines up to ENDHDR.
void ReadPamHeader(std::istream& header, NetpbmImage& image) {
  std::string key;
  // Keys other than the four read here, such as TUPLTYPE, have the rest of their line skipped.
  while (header >> key && key != "ENDHDR") {
    if (key == "WIDTH") header >> image.width;
    else if (key == "HEIGHT") header >> image.height;
    else if (key == "DEPTH") header >> image.depth;
    else if (key == "MAXVAL") header >> image.maxValue;
    else header.ignore(1 << 16, '\n');
  }
}

}  // namespace

NetpbmImage ReadNetpbm(const std::vector<uint8_t>& file) {
  // Only the first 1024 bytes are parsed as header, so a longer header would fail.
  std::istringstream header(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 1024)));
  NetpbmImage image;
  header >> image.magic;
  if (image.magic == "P7") {
    ReadPamHeader(header, image);
  } else {
    // The P5 and P6 headers give width, height and maxval. Depth follows from the magic: 1 for P5
    // and 3 for anything else.
    header >> image.width >> image.height >> image.maxValue;
    image.depth = image.magic == "P5" ? 1 : 3;
  }
  // This catches a stream that failed on any token, and a maxval of 0, which would otherwise
  // divide by zero below.
  if (!header || image.maxValue <= 0) {
    ADD_FAILURE() << "not a binary netpbm picture: " << image.magic;
    return image;
  }
  // Worked example: for "P6\n2 1\n255\n", tellg is 10 after "255", so the samples start at byte
  // 11.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;  // one whitespace byte ends the header
  const size_t bytes = image.maxValue > 255 ? 2 : 1;
  const size_t count = size_t(image.width) * size_t(image.height) * size_t(image.depth);
  // The size must match exactly, and trailing bytes also fail. For example, a 2 x 1 P6 file at
  // maxval 255 must be 11 + 6 = 17 bytes.
  if (file.size() != start + count * bytes) {
    ADD_FAILURE() << "netpbm picture of " << file.size() << " bytes, not " << start + count * bytes;
    return image;
  }
  const uint8_t* sample = file.data() + start;
  image.samples.resize(count);
  for (size_t i = 0; i < count; ++i, sample += bytes) {
    const uint32_t v = bytes == 2 ? uint32_t{sample[0]} << 8 | sample[1] : sample[0];
    // Worked examples: maxval 65535 with 0xFFFF gives 255, and maxval 15 with a value of 7 gives 7
    // * 255 / 15 = 119.
    image.samples[i] = uint8_t(v * 255 / uint32_t(image.maxValue));
  }
  return image;
}

NetpbmImage NetpbmDecoding(const std::vector<std::string>& converter, const std::string& file) {
  ScratchDir dir;
  const std::string out = dir.File("pixels.pnm");
  std::string command;
  for (const std::string& word : converter) command += word + " ";
  std::string log;
  // The file names are passed to sh as $0 and $1 and quoted, so spaces in them are kept. The
  // converter words are joined unquoted, so the shell splits them.
  if (RunProgram({"sh", "-c", command + "\"$0\" > \"$1\"", file, out}, &log) != 0) {
    ADD_FAILURE() << converter[0] << " failed on " << file << ": " << log;
    return {};
  }
  return ReadNetpbm(ReadFileBytes(out));
}

std::vector<uint8_t> RgbaOf(const NetpbmImage& image) {
  const size_t depth = size_t(image.depth);
  // Depth 1 is grey and 2 is grey plus alpha; 3 is RGB and 4 is RGBA. Grey is copied into all
  // three colours.
  const bool grey = depth <= 2, alpha = depth == 2 || depth == 4;
  std::vector<uint8_t> rgba;
  // Depth 0 returns at once; otherwise `at` would never advance.
  if (depth == 0) return rgba;
  for (size_t at = 0; at + depth <= image.samples.size(); at += depth) {
    const uint8_t* pixel = &image.samples[at];
    const uint8_t opacity = alpha ? pixel[depth - 1] : uint8_t{255};
    rgba.insert(rgba.end(), {pixel[0], pixel[grey ? 0 : 1], pixel[grey ? 0 : 2], opacity});
  }
  return rgba;
}

std::vector<uint8_t> NetpbmRgb(const std::string& converter, const std::string& file) {
  NetpbmImage image = NetpbmDecoding({converter}, file);
  // Only 8-bit P6 is accepted, whose samples are already red, green, blue bytes that can be moved
  // out as they are.
  if (image.magic != "P6" || image.maxValue != 255) {
    ADD_FAILURE() << "unexpected output from " << converter << ": " << image.magic << " " << image.maxValue;
    return {};
  }
  return std::move(image.samples);
}

}  // namespace lumra::testing
