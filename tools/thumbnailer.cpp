// lumra-thumbnailer: the freedesktop thumbnailer contract. A file manager runs
// `lumra-thumbnailer -s SIZE INPUT OUTPUT` and takes OUTPUT as a PNG thumbnail that fits in
// SIZE x SIZE, tagged with the URI and modification time of the file it shows.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/picture_orientation.h"
#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "platform/bitmap_scale.h"
#include "platform/color_management.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/png_file.h"

namespace lumra {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kLargestSize = 4096;
constexpr const char* kUsage = "usage: lumra-thumbnailer -s SIZE INPUT OUTPUT\n";

struct TCommand {
  int Size = 0;
  std::string Input;
  std::string Output;
};

bool ParseCommand(const std::vector<std::string_view>& args, TCommand& command) {
  if (args.size() != 4 || args[0] != "-s") return false;
  const std::string_view size = args[1];
  const auto [end, failure] = std::from_chars(size.data(), size.data() + size.size(), command.Size);
  if (failure != std::errc() || end != size.data() + size.size()) return false;
  command.Input = args[2];
  command.Output = args[3];
  return command.Size >= 1 && command.Size <= kLargestSize && !command.Input.empty() && !command.Output.empty();
}

// The file:// URI of the absolute path, every byte but the unreserved ones and "/" percent-encoded.
std::string FileUri(const std::string& fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : std::filesystem::absolute(fileName).string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || (c != '\0' && std::strchr("-._~/", c) != nullptr);
    if (unreserved) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

std::string ModificationTime(const std::string& fileName) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  return std::to_string(static_cast<long long>(status.st_mtime));
}

// JPEG files decode straight to a size near the thumbnail's; every other file as the viewer
// opens it.
std::unique_ptr<TGraphic> OpenForThumbnail(const TCommand& command) {
  if (ClassForFile(command.Input) != ClassOf<TJPEGImage>()) return OpenPicture(command.Input);
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->DecodeLongerSideAtLeast = command.Size;
  jpeg->LoadFromFile(command.Input);
  return jpeg;
}

void MakeThumbnail(const TCommand& command) {
  const auto graphic = OpenForThumbnail(command);
  // The thumbnail looks as the viewer shows the picture: upright, in sRGB.
  StandUpright(*graphic);
  ConvertToSRGB(*graphic);
  // Readers are bitmaps already and a JPEG image holds one; other graphics render into one.
  TBitmap rendered;
  const auto* pixels = dynamic_cast<const TBitmap*>(graphic.get());
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic.get())) pixels = &jpeg->Bitmap();
  if (pixels == nullptr) {
    rendered.Assign(*graphic);
    pixels = &rendered;
  }
  if (pixels->Empty()) throw EInvalidGraphic("The picture is empty.");

  const TAlphaMode alpha = AlphaModeOf(*pixels);
  const TScaledSize size = FitWithin(pixels->Width(), pixels->Height(), command.Size);
  TBitmap thumbnail;
  ShrinkByAreaAveraging(*pixels, thumbnail, size.Width, size.Height, alpha);

  const std::vector<TPngText> texts{{"Thumb::URI", FileUri(command.Input)},
                                    {"Thumb::MTime", ModificationTime(command.Input)}};
  // A thumbnail can always be made again, so it need not wait for the disk.
  SavePngFile(thumbnail, command.Output, alpha == amAlpha ? TPngChannels::RGBA : TPngChannels::RGB, texts,
              cmRenameOnly);
}

// The reason on one line, whatever the message holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

int Run(const TCommand& command) {
  try {
    StartFormatLibrary();
    struct StopAtExit {
      ~StopAtExit() { StopFormatLibrary(); }
    } stop;
    MakeThumbnail(command);
    return kExitSuccess;
  } catch (const std::exception& error) {
    const std::string reason = OneLine(command.Input + ": " + error.what());
    std::fprintf(stderr, "lumra-thumbnailer: %s\n", reason.c_str());
    return kExitFailure;
  }
}

}  // namespace
}  // namespace lumra

int main(int argc, char** argv) {
  using namespace lumra;
  TCommand command;
  if (!ParseCommand(std::vector<std::string_view>(argv + 1, argv + argc), command)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  return Run(command);
}
