#include "imaging/raster_errors.h"

namespace lumra {

void RaiseGraphicError(const std::string& message) { throw EInvalidGraphic(message); }

void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args) {
  throw EInvalidGraphic(Format(message, args));
}

void RaiseConversionError(const std::string& message) { throw EColorConversionError(message); }

void RaiseCompressionError(const std::string& message) { throw EGraphicCompression(message); }

}  // namespace lumra
