// lumra-convert: converts pictures that Lumra reads into Windows bitmaps, Targa, JPEG or PNG
// files, or reports what the reader learnt of one.
//
//   lumra-convert INPUT OUTPUT [--page N] [--quality N] [--progressive] [--grayscale] [--no-sync]
//   lumra-convert -o DIR --format bmp|tga|jpg|png [options] INPUT...
//   lumra-convert --info [--page N] INPUT
//
// Exit status: 0 success, 1 an input cannot be read or an output cannot be written,
// 2 usage error.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/picture_orientation.h"
#include "imaging/raster_formats.h"
#include "platform/color_management.h"
#include "tools/image_info.h"
#include "tools/picture_files.h"

namespace lumra {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed to stdout for --help, and to stderr after a usage error's message.
constexpr const char* kUsage =
    "usage: lumra-convert INPUT OUTPUT [--page N] [--quality N] [--progressive] [--grayscale] [--no-sync]\n"
    "                     [--keep-colors] [--keep-orientation]\n"
    "       lumra-convert -o DIR --format bmp|tga|jpg|png [options] INPUT...\n"
    "       lumra-convert --info [--page N] INPUT\n"
    "\n"
    "Converts INPUT (any format Lumra reads) to OUTPUT, whose extension picks the format:\n"
    ".bmp (Windows bitmap), .tga (Truevision Targa, run-length compressed), .jpg/.jpeg or\n"
    ".png (RGBA where the picture has transparency, else RGB).\n"
    "A file whose extension Lumra does not know is recognised by its content.\n"
    "\n"
    "  -o DIR         convert every INPUT into DIR, named after the input with the\n"
    "                 extension of --format; a file that fails is reported and skipped\n"
    "  --format F     the format of the files -o writes: bmp, tga, jpg or png\n"
    "  --page N       take page or frame N of a file that holds several, counting from 1\n"
    "                 (the default); frames of an animation come as they are shown\n"
    "  --quality N    JPEG quality, 1 to 100\n"
    "  --progressive  write a progressive JPEG\n"
    "  --grayscale    write a greyscale JPEG\n"
    "  --no-sync      do not wait for OUTPUT to reach the disk before it takes its name;\n"
    "                 faster for batch conversions, but a system crash may leave it partial\n"
    "  --keep-colors  keep the pixels as stored; by default a picture with an embedded\n"
    "                 colour profile is converted to sRGB, as the viewer shows it\n"
    "  --keep-orientation\n"
    "                 keep the pixels as stored; by default a picture whose file records an\n"
    "                 orientation (EXIF, TIFF) is turned upright, as the viewer shows it\n"
    "  --info         print what the reader found in INPUT as one JSON object, with\n"
    "                 \"imageCount\", the number of pages or frames\n";

// ParseOptions fills this, CheckCommand validates it, and Run acts on it. The mode is batch when
// OutputFolder or Format is set; otherwise it is --info on Files[0]; otherwise Files[0] is
// converted into Files[1].
struct TCommand {
  bool Help = false;
  bool Info = false;
  uint32_t Page = 1;  // counted from 1, as the user gives it
  std::vector<std::string> Files;
  std::optional<std::string> OutputFolder;  // -o: converts every file in Files into it
  std::optional<std::string> Format;
  TJpegOptions Jpeg;
  // Set by any of --quality, --progressive or --grayscale, so that the checks can refuse these
  // options for a non-JPEG output. The TJpegOptions fields alone do not show whether the user gave
  // them.
  bool JpegOptionGiven = false;
  // --no-sync switches this to cmRenameOnly.
  TCommitMode Commit = cmFlushToDisk;
  bool KeepColors = false;       // the pixels as stored, whatever colour profile the file has
  bool KeepOrientation = false;  // the pixels as stored, whatever orientation the file records
};

struct TUsageError {
  std::string Message;
};

// A whole number from low to high, nothing else.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text, Number low, Number high) {
  // from_chars must consume the whole text, so "12x", "" and "+5" fail, as does any value outside
  // [low, high]. For an unsigned Number, "-1" fails as well.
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
    // An empty argument and a lone "-" are files, not options. After "--" every argument is a
    // file, so a file named -x can be given as "-- -x".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      command.Files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      command.Help = true;
    } else if (arg == "--info") {
      command.Info = true;
    } else if (arg == "--progressive") {
      // The chained assignment sets both the option and JpegOptionGiven to true.
      command.Jpeg.Progressive = command.JpegOptionGiven = true;
    } else if (arg == "--no-sync") {
      command.Commit = cmRenameOnly;
    } else if (arg == "--keep-colors") {
      command.KeepColors = true;
    } else if (arg == "--keep-orientation") {
      command.KeepOrientation = true;
    } else if (arg == "--grayscale") {
      command.Jpeg.Grayscale = command.JpegOptionGiven = true;
    } else if (arg == "--quality") {
      if (i + 1 == args.size()) return TUsageError{"--quality needs a value from 1 to 100"};
      // The next argument is consumed even when it is not a number, so "--quality abc" reports
      // abc. A failed parse leaves Quality empty, which is what the next line tests.
      command.Jpeg.Quality = ParseNumber(args[++i], 1, 100);
      if (!command.Jpeg.Quality) return TUsageError{"--quality needs a value from 1 to 100, not \"" + std::string(args[i]) + "\""};
      command.JpegOptionGiven = true;
    } else if (arg == "-o" || arg == "--format") {
      // -o and --format share this check, and the ternary picks which optional receives the next
      // argument. If either is given twice, the later value wins.
      if (i + 1 == args.size()) return TUsageError{std::string(arg) + (arg == "-o" ? " needs a folder" : " needs a format")};
      (arg == "-o" ? command.OutputFolder : command.Format) = std::string(args[++i]);
    } else if (arg == "--page") {
      constexpr const char* kNeed = "--page needs a page number from 1 on";
      if (i + 1 == args.size()) return TUsageError{kNeed};
      // A page of 0 is refused here, so the Page - 1 in the converters never wraps; page 1 becomes
      // index 0.
      const auto page = ParseNumber<uint32_t>(args[++i], 1, UINT32_MAX);
      if (!page) return TUsageError{std::string(kNeed) + ", not \"" + std::string(args[i]) + "\""};
      command.Page = *page;
    } else {
      return TUsageError{"unknown option " + std::string(arg)};
    }
  }
  return std::nullopt;
}

// Either -o or --format alone makes the command a batch, so that CheckBatchCommand can report
// whichever of the two is missing.
bool IsBatch(const TCommand& command) { return command.OutputFolder || command.Format; }

// The order of these checks decides which message is shown. For example, "--format x" without -o
// reports the missing -o, not the unknown format.
std::optional<TUsageError> CheckBatchCommand(const TCommand& command) {
  if (command.Info) return TUsageError{"--info converts nothing: -o and --format do not apply"};
  if (!command.OutputFolder) return TUsageError{"--format needs -o DIR"};
  if (!command.Format) return TUsageError{"-o needs --format bmp, tga, jpg or png"};
  const auto kind = OutputKindNamed(*command.Format);
  if (!kind) return TUsageError{"--format takes bmp, tga, jpg or png, not \"" + *command.Format + "\""};
  if (command.Files.empty()) return TUsageError{"expected one INPUT or more"};
  if (command.JpegOptionGiven && *kind != TOutputKind::okJpeg) {
    return TUsageError{"--quality, --progressive and --grayscale apply to --format jpg only"};
  }
  return std::nullopt;
}

std::optional<TUsageError> CheckCommand(const TCommand& command) {
  // --help overrides every other error: main prints the usage and exits before Run.
  if (command.Help) return std::nullopt;
  if (IsBatch(command)) return CheckBatchCommand(command);
  if (command.Info) {
    if (command.Files.size() != 1) return TUsageError{"--info takes one INPUT"};
    if (command.JpegOptionGiven) return TUsageError{"--info takes no JPEG options"};
    if (command.Commit != cmFlushToDisk) return TUsageError{"--info writes no file: --no-sync does not apply"};
    if (command.KeepColors || command.KeepOrientation)
      return TUsageError{"--info describes the file as stored: --keep-colors and --keep-orientation do not apply"};
    return std::nullopt;
  }
  // Neither batch nor info: exactly two files. Run dereferences OutputKindOf of the second one,
  // which relies on the check below.
  if (command.Files.size() != 2) return TUsageError{"expected INPUT and OUTPUT"};
  const auto kind = OutputKindOf(command.Files[1]);
  if (!kind) return TUsageError{"cannot write \"" + command.Files[1] + "\": OUTPUT must end in .bmp, .tga, .jpg, .jpeg or .png"};
  if (command.JpegOptionGiven && *kind != TOutputKind::okJpeg) {
    return TUsageError{"--quality, --progressive and --grayscale apply to .jpg and .jpeg OUTPUT only"};
  }
  return std::nullopt;
}

void PrintLine(const std::string& text) { std::fprintf(stderr, "lumra-convert: %s\n", text.c_str()); }

// The library's registry exists from here to the end of the program. A warning leaves the
// image readable: it goes to `report` and the conversion goes on.
class FormatLibraryScope {
 public:
  // The lambda holds its own copy of report. In ConvertBatch, report reads `input` by reference,
  // so each warning is prefixed with the file being converted at that moment.
  explicit FormatLibraryScope(const std::function<void(const std::string&)>& report = PrintLine) {
    StartFormatLibrary();
    SetWarningHandler([report](const std::string& caption, const std::string& text) { report(caption + ": " + text); });
  }
  // Also runs when an exception leaves Run's try block, so the library is stopped on every path.
  ~FormatLibraryScope() { StopFormatLibrary(); }
  FormatLibraryScope(const FormatLibraryScope&) = delete;
  FormatLibraryScope& operator=(const FormatLibraryScope&) = delete;
};

// Messages of a batch, one line each. On a terminal a progress line stands below them and is
// rewritten for every file; elsewhere there is none, so that logs hold only the messages.
class BatchConsole {
 public:
  // Progress lines are drawn only when stderr is a terminal.
  BatchConsole() : progress_(::isatty(STDERR_FILENO) == 1) {}

  void Progress(size_t number, size_t total, const std::string& input) {
    if (!progress_) return;
    // \r moves to the start of the line and ESC [K clears it, so each progress line replaces the
    // one before. No newline is written, so the next call rewrites the same line.
    std::fprintf(stderr, "\r\033[Klumra-convert: %zu/%zu %s", number, total, input.c_str());
    std::fflush(stderr);
  }

  void Line(const std::string& text) {
    // Clears the progress line so that the message takes its place. The next Progress call then
    // draws a fresh progress line below the message.
    if (progress_) std::fputs("\r\033[K", stderr);
    PrintLine(text);
  }

 private:
  bool progress_;
};

std::string Upper(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  return word;
}

// The input's base name with the format's extension: photo.tif becomes photo.jpg.
std::string OutputNameFor(const std::string& input, TOutputKind kind) {
  // stem drops the folders and only the last extension: "a/b.tar.gz" with jpg gives "b.tar.jpg".
  return std::filesystem::path(input).stem().string() + "." + OutputExtension(kind);
}

// Converted files look as the viewer shows the picture: upright, in sRGB.
void AsShown(const TCommand& command, TGraphic& picture) {
  if (!command.KeepOrientation) StandUpright(picture);
  if (!command.KeepColors) ConvertToSRGB(picture);
}

// Converts one input of a batch; false when it fails, the reason said on one line.
bool ConvertInto(const TCommand& command, const std::string& input, const std::string& output, TOutputKind kind,
                 BatchConsole& console) {
  try {
    // The user's page counts from 1 and the library's index from 0. When a file's extension names
    // a reader that refused it but its content is read as another format, Misnamed is set, and the
    // conversion goes on after one line of notice.
    TOpenedPicture opened = OpenPictureTryingContent(input, command.Page - 1);
    if (const auto& misnamed = opened.Misnamed) {
      console.Line(input + ": read as " + Upper(misnamed->ReadAs) + " by its content; the " + Upper(misnamed->NamedAs) +
                   " reader refused it: " + misnamed->Refusal);
    }
    AsShown(command, *opened.Picture);
    SavePicture(*opened.Picture, output, kind, command.Jpeg, command.Commit);
    return true;
  } catch (const std::exception& error) {
    console.Line(input + ": " + error.what());
    return false;
  }
}

int ConvertBatch(const TCommand& command) {
  const std::filesystem::path folder = *command.OutputFolder;
  std::error_code ignored;
  // The error_code overload makes an unreadable path count as "no such folder" instead of
  // throwing.
  if (!std::filesystem::is_directory(folder, ignored)) {
    PrintLine(*command.OutputFolder + ": no such folder");
    return kExitFailure;
  }
  // CheckBatchCommand has already accepted this format name, so the optional holds a value.
  const TOutputKind kind = *OutputKindNamed(*command.Format);
  BatchConsole console;
  // Declared outside the loop because the warning handler captures it by reference, so that
  // warnings name the current input.
  std::string input;
  FormatLibraryScope library([&](const std::string& text) { console.Line(input + ": " + text); });
  // Two inputs of one base name would write one file: the first keeps it.
  std::map<std::string, std::string> inputOfOutput;
  size_t converted = 0;
  size_t failed = 0;
  for (size_t i = 0; i < command.Files.size(); ++i) {
    input = command.Files[i];
    console.Progress(i + 1, command.Files.size(), input);
    const std::string name = OutputNameFor(input, kind);
    // When the name is already taken, emplace leaves the map unchanged, and claim points to the
    // first input's entry. For example, a/x.png and b/x.tif with --format jpg both map to x.jpg,
    // and b/x.tif is skipped.
    const auto [claim, isFirst] = inputOfOutput.emplace(name, input);
    if (!isFirst) console.Line(input + ": not converted: " + name + " is the output of " + claim->second);
    const bool done = isFirst && ConvertInto(command, input, (folder / name).string(), kind, console);
    // A skipped input whose name clashes counts as failed, just like a failed conversion.
    ++(done ? converted : failed);
  }
  console.Line(std::to_string(converted) + " converted, " + std::to_string(failed) + " failed");
  // One failure is enough for exit status 1, even when every other file converted.
  return failed == 0 ? kExitSuccess : kExitFailure;
}

int Run(const TCommand& command) {
  if (IsBatch(command)) return ConvertBatch(command);
  try {
    // In the single-file modes, warnings go to stderr through PrintLine, and an error thrown while
    // starting the library is also caught below.
    FormatLibraryScope library;
    const std::string& input = command.Files[0];
    // The info report goes to stdout so that the JSON can be piped on its own. imageCount is
    // counted from the file name by a separate call.
    const auto graphic = OpenPicture(input, command.Page - 1);
    if (command.Info) {
      std::printf("%s\n", DescribeGraphic(*graphic, input, PictureImageCount(input)).c_str());
    } else {
      AsShown(command, *graphic);
      // CheckCommand has already required a known extension, so the dereference holds a kind.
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
  // Skips the program name. The views point into argv, which lives for the whole run.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  TCommand command;
  auto error = ParseOptions(args, command);
  // Checking runs only when parsing succeeded, so only the first error is reported.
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
