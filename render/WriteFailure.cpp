#include "render/WriteFailure.h"

#include "base/Exceptions.h"
#include "icons/WriteFailureMessage.h"

namespace bqw {

void ThrowIfWriteFailed(const std::string& destination, const WriteReport& report)
{
    if (report.result >= 0)
        return;
    const std::string message = WriteFailureMessage(destination, report);
    // Writing over the picture is refused as the check before the drawing refuses it.
    if (report.refusal == Refusal::ThePicture)
        throw EInvalidOperation(message);
    if (report.result == kCannotCreate)
        throw EFCreateError(message);
    throw Exception(message);
}

void ThrowIfStandardOutputWriteFailed(const WriteReport& report)
{
    if (report.result == kWriteFailed)
        throw Exception("Cannot write to standard output. " + SystemErrorText(report.systemError));
    ThrowIfWriteFailed("-", report);
}

} // namespace bqw
