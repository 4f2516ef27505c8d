// lumra-convert: converts a picture that Lumra reads into a Windows bitmap, a Targa file or
// a JPEG file, or reports what the reader learnt of it.
//
//   lumra-convert INPUT OUTPUT [--page N] [--quality N] [--progressive] [--grayscale] [--no-sync]
//   lumra-convert --info [--page N] INPUT
//
// Exit status: 0 success, 1 the input cannot be read or the output cannot be written,
// 2 usage error.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "tools/image_info.h"
#include "tools/picture_files.h"

namespace lumra {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: lumra-convert INPUT OUTPUT [--page N] [--quality N] [--progressive] [--grayscale] [--no-sync]\n"
    "       lumra-convert --info [--page N] INPUT\n"
    "\n"
    "Converts INPUT (any format Lumra reads) to OUTPUT, whose extension picks the format:\n"
    ".bmp (Windows bitmap), .tga (Truevision Targa, run-length compressed) or .jpg/.jpeg.\n"
    "A file whose extension Lumra does not know is recognised by its content.\n"
    "\n"
    "  --page N       take page or frame N of a file that holds several, counting from 1\n"
    "                 (the default); frames of an animation come as they are shown\n"
    "  --quality N    JPEG quality, 1 to 100\n"
    "  --progressive  write a progressive JPEG\n"
    "  --grayscale    write a greyscale JPEG\n"
    "  --no-sync      do not wait for OUTPUT to reach the disk before it takes its name;\n"
    "                 faster for batch conversions, but a system crash may leave it partial\n"
    "  --info         print what the reader found in INPUT as one JSON object, with\n"
    "                 \"imageCount\", the number of pages or frames\n";

struct TCommand {
  bool Help = false;
  bool Info = false;
  uint32_t Page = 1;  // counted from 1, as the user gives it
  std::vector<std::string> Files;
  TJpegOptions Jpeg;
  bool JpegOptionGiven = false;
  TCommitMode Commit = cmFlushToDisk;
};

struct TUsageError {
  std::string Message;
};

// A whole number from low to high, nothing else.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text, Number low, Number high) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Options may stand anywhere; "--" ends them.
std::optional<TUsageError> ParseOptions(const std::vector<std::string_view>& args, TCommand& command) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      command.Files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      command.Help = true;
    } else if (arg == "--info") {
      command.Info = true;
    } else if (arg == "--progressive") {
      command.Jpeg.Progressive = command.JpegOptionGiven = true;
    } else if (arg == "--no-sync") {
      command.Commit = cmRenameOnly;
    } else if (arg == "--grayscale") {
      command.Jpeg.Grayscale = command.JpegOptionGiven = true;
    } else if (arg == "--quality") {
      if (i + 1 == args.size()) return TUsageError{"--quality needs a value from 1 to 100"};
      command.Jpeg.Quality = ParseNumber(args[++i], 1, 100);
      if (!command.Jpeg.Quality) return TUsageError{"--quality needs a value from 1 to 100, not \"" + std::string(args[i]) + "\""};
      command.JpegOptionGiven = true;
    } else if (arg == "--page") {
      constexpr const char* kNeed = "--page needs a page number from 1 on";
      if (i + 1 == args.size()) return TUsageError{kNeed};
      const auto page = ParseNumber<uint32_t>(args[++i], 1, UINT32_MAX);
      if (!page) return TUsageError{std::string(kNeed) + ", not \"" + std::string(args[i]) + "\""};
      command.Page = *page;
    } else {
      return TUsageError{"unknown option " + std::string(arg)};
    }
  }
  return std::nullopt;
}

std::optional<TUsageError> CheckCommand(const TCommand& command) {
  if (command.Help) return std::nullopt;
  if (command.Info) {
    if (command.Files.size() != 1) return TUsageError{"--info takes one INPUT"};
    if (command.JpegOptionGiven) return TUsageError{"--info takes no JPEG options"};
    if (command.Commit != cmFlushToDisk) return TUsageError{"--info writes no file: --no-sync does not apply"};
    return std::nullopt;
  }
  if (command.Files.size() != 2) return TUsageError{"expected INPUT and OUTPUT"};
  const auto kind = OutputKindOf(command.Files[1]);
  if (!kind) return TUsageError{"cannot write \"" + command.Files[1] + "\": OUTPUT must end in .bmp, .tga, .jpg or .jpeg"};
  if (command.JpegOptionGiven && *kind != TOutputKind::okJpeg) {
    return TUsageError{"--quality, --progressive and --grayscale apply to .jpg and .jpeg OUTPUT only"};
  }
  return std::nullopt;
}

// The library's registry exists from here to the end of the program.
class FormatLibraryScope {
 public:
  FormatLibraryScope() {
    StartFormatLibrary();
    // A warning leaves the image readable: say it and go on.
    SetWarningHandler([](const std::string& caption, const std::string& text) {
      std::fprintf(stderr, "lumra-convert: %s: %s\n", caption.c_str(), text.c_str());
    });
  }
  ~FormatLibraryScope() { StopFormatLibrary(); }
  FormatLibraryScope(const FormatLibraryScope&) = delete;
  FormatLibraryScope& operator=(const FormatLibraryScope&) = delete;
};

int Run(const TCommand& command) {
  try {
    FormatLibraryScope library;
    const std::string& input = command.Files[0];
    const auto graphic = OpenPicture(input, command.Page - 1);
    if (command.Info) {
      std::printf("%s\n", DescribeGraphic(*graphic, input, PictureImageCount(input)).c_str());
    } else {
      SavePicture(*graphic, command.Files[1], *OutputKindOf(command.Files[1]), command.Jpeg, command.Commit);
    }
    return kExitSuccess;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumra-convert: %s\n", error.what());
    return kExitFailure;
  }
}

}  // namespace
}  // namespace lumra

int main(int argc, char** argv) {
  using namespace lumra;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  TCommand command;
  auto error = ParseOptions(args, command);
  if (!error) error = CheckCommand(command);
  if (error) {
    std::fprintf(stderr, "lumra-convert: %s\n%s", error->Message.c_str(), kUsage);
    return kExitUsage;
  }
  if (command.Help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  return Run(command);
}
