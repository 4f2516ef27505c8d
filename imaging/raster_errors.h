// How the format library reports unreadable images.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace lumra {

class EColorConversionError : public Exception { public: using Exception::Exception; };
class EGraphicCompression : public Exception { public: using Exception::Exception; };

[[noreturn]] void RaiseGraphicError(const std::string& message);
[[noreturn]] void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args);
[[noreturn]] void RaiseConversionError(const std::string& message);
[[noreturn]] void RaiseCompressionError(const std::string& message);

// "Stream read error in %s file." (EReadError) with the reader's format word.
[[noreturn]] void RaiseStreamReadError(std::string_view formatWord);
// Raises that error unless the stream holds `count` more bytes from its position.
void RequireRemaining(TStream& stream, uint64_t count, std::string_view formatWord);

}  // namespace lumra
