// The typed failures of picture loading and rendering. Each carries the exact
// text that the user is shown.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace bqw {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
// A file could not be created for writing.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
// A file that ends before the data it must hold.
class EReadError : public Exception {
public:
    using Exception::Exception;
};
// Picture data that is not what its kind requires, or a kind we do not know.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};
// A picture kind that cannot become a bitmap.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
// An operation that the picture or the request does not allow.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
// A picture whose size passes one of the limits of base/Limits.h; the
// message names the limit.
class EPictureTooLarge : public Exception {
public:
    using Exception::Exception;
};
// libjpeg stopped on an error; code() is libjpeg's message number and
// libraryText() libjpeg's own text for it, which the message leaves out.
class EJPEG : public Exception {
public:
    explicit EJPEG(int code, std::string libraryText = {});
    int code() const { return code_; }
    const std::string& libraryText() const { return libraryText_; }

private:
    int code_;
    std::string libraryText_;
};
// PNG data that libspng cannot decode, or a picture too large for its data;
// the message names the reason.
class EPNG : public Exception {
public:
    using Exception::Exception;
};

// "Invalid image size" with a line of help beside the message, for the
// headless command: the picture's size and the largest icon it gives.
class EInvalidImageSize : public EInvalidOperation {
public:
    explicit EInvalidImageSize(std::string help);
    const std::string& help() const { return help_; }

private:
    std::string help_;
};

// "Cannot open file "PATH". REASON" with the file's full path and the operating
// system's text for errnum.
EFOpenError OpenError(std::string_view path, int errnum);
// "Cannot create file "PATH". REASON" with the operating system's text for errnum.
EFCreateError CreateError(std::string_view path, int errnum);
// The operating system's text for errnum: the one way every layer words it.
std::string SystemErrorText(int errnum);
// "Cannot create file "PATH". REASON", the path as given.
std::string CannotCreateMessage(std::string_view shownPath, int errnum);
// "Invalid image size": an icon edge the picture or the image list cannot give.
EInvalidOperation InvalidImageSize();

// The text a message box shows for an exception: a final "." is added when the
// message ends in a character whose code is above that of ".".
std::string DisplayText(std::string_view message);

} // namespace bqw
