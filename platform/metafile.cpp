/*
 * Metafile loads throw EInvalidGraphic and saves EInvalidGraphicOperation, both with one shared
 * message.
 */
#include "platform/metafile.h"

#include "platform/exceptions.h"

namespace lumra {

namespace {
constexpr char kMetafilesNotSupported[] = "Windows metafiles are not supported yet.";
}  // namespace

void TMetafile::LoadFromStream(TStream&) { throw EInvalidGraphic(kMetafilesNotSupported); }

void TMetafile::SaveToStream(TStream&) { throw EInvalidGraphicOperation(kMetafilesNotSupported); }

}  // namespace lumra
