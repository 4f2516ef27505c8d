// The one exception hierarchy of Lumra: every failure carries a message meant for the user.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lumra {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
};

// Graphics
class EInvalidGraphic : public Exception { public: using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { public: using Exception::Exception; };
class EOutOfResources : public Exception { public: using Exception::Exception; };

// Streams
class EStreamError : public Exception { public: using Exception::Exception; };
class EReadError : public EStreamError { public: using EStreamError::EStreamError; };
class EWriteError : public EStreamError { public: using EStreamError::EStreamError; };
class EFileStreamError : public EStreamError { public: using EStreamError::EStreamError; };
class EFOpenError : public EFileStreamError { public: using EFileStreamError::EFileStreamError; };
class EFCreateError : public EFileStreamError { public: using EFileStreamError::EFileStreamError; };

// Everything else
class EConvertError : public Exception { public: using Exception::Exception; };
class ERegistryException : public Exception { public: using Exception::Exception; };

// Fills a message pattern: each "%s" or "%d" takes the next argument in turn, "%%" is a
// percent sign. Missing arguments leave the placeholder as it stands.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace lumra
