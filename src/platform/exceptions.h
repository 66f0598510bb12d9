#pragma once
// The program's failures. Every handler runs through the handler guard
// (handler_guard.h), which catches these and shows the exception display;
// none of them ever crosses the Qt event loop.

#include <stdexcept>
#include <string>

namespace kestrovane {

// Base of every failure the program reports to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// The silent failure: the handler stops where it is raised and nothing is
// shown. Raised when a newer command of the user has taken the place of the
// step that was waiting (a clip whose file check answers after "S").
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// A text list was indexed outside 0..Count()-1: "List index out of bounds (%d)".
class EStringListError : public Exception {
public:
    explicit EStringListError(long long index);
};

// A file could not be opened for reading: "Cannot open file %s".
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path);
};

// A file could not be created or written: "Cannot create file %s".
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& path);
};

// The media player failed: a clip could not be opened, or a command was
// given while nothing was open ("No media file is open").
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kestrovane
