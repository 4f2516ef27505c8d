// How the format library reports unreadable images.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace lumra {

class EColorConversionError : public Exception { public: using Exception::Exception; };
class EGraphicCompression : public Exception { public: using Exception::Exception; };

[[noreturn]] void RaiseGraphicError(const std::string& message);
[[noreturn]] void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args);
[[noreturn]] void RaiseConversionError(const std::string& message);
[[noreturn]] void RaiseCompressionError(const std::string& message);

}  // namespace lumra
