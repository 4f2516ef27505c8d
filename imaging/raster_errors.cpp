/*
 * Maps each kind of reader failure to its exception type, formatting messages with Format where
 * arguments are given, and checks that a stream holds enough bytes before a read.
 */
#include "imaging/raster_errors.h"

#include "imaging/raster_strings.h"

namespace lumra {

void RaiseGraphicError(const std::string& message) { throw EInvalidGraphic(message); }

void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args) {
  throw EInvalidGraphic(Format(message, args));
}

void RaiseConversionError(const std::string& message) { throw EColorConversionError(message); }

void RaiseCompressionError(const std::string& message) { throw EGraphicCompression(message); }

void RaiseStreamReadError(std::string_view formatWord) {
  throw EReadError(Format(gesStreamReadError, {formatWord}));
}

void RequireRemaining(TStream& stream, uint64_t count, std::string_view formatWord) {
  // With 10 bytes left, a count of 12 raises and a count of 10 passes.
  if (static_cast<uint64_t>(stream.Remaining()) < count) RaiseStreamReadError(formatWord);
}

}  // namespace lumra
