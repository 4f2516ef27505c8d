// The one way from a file to the graphic class that reads it: the registry by the file's
// extension, then the registered classes' signature tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphic.h"
#include "platform/streams.h"

namespace lumra {

// The class the format registry holds for an extension (without the dot, any case); null
// when none does.
TGraphicClass ClassForExtension(const std::string& extension);

// The first registered class, in registration order, whose signature test accepts the stream
// from its position on; null when none does. The position is kept.
TGraphicClass ClassForContent(TStream& stream);

// The class for the file's extension, else the one its content shows (the file is opened for
// that: a missing file raises EFOpenError); null when neither knows the file.
TGraphicClass ClassForFile(const std::string& fileName);

// Loads the file with the class ClassForFile picks. By name, not by stream: a reader may need
// a file that lies beside the image (a CUT image takes its colours from its palette file).
// A file that no class knows raises EInvalidGraphic "Unknown picture file extension (.%s)";
// a failed load raises the reader's exception. imageIndex is as for OpenPictureAs.
std::unique_ptr<TGraphic> OpenPicture(const std::string& fileName, uint32_t imageIndex = 0);

// Loads the file by name with the class registered for `extension`, whatever the file's own
// extension; an extension without a registered class raises EInvalidGraphic
// "Unknown picture file extension (.%s)" naming that extension. imageIndex picks the page or
// frame of a file that holds several (0 = the first); one past the last raises the reader's
// no-such-image error, and so does any index above 0 for a format of one image. The reader
// reports its progress to onProgress.
std::unique_ptr<TGraphic> OpenPictureAs(const std::string& fileName, const std::string& extension,
                                        uint32_t imageIndex = 0, const TProgressEvent& onProgress = {});

// How many images (pages, frames) the file holds as the class for `extension` reads it: 1 for
// formats of one image, 0 when the file is not of that format.
uint32_t PictureImageCount(const std::string& fileName, const std::string& extension);
// The same for the class OpenPicture picks; a file that no class knows raises as there.
uint32_t PictureImageCount(const std::string& fileName);

}  // namespace lumra
