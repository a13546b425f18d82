/*
 * Builds the sentences for icons that could not be written. CannotWriteIconTo gives the common
 * opening, ScratchFailureMessage joins it to the create failure of a scratch path, and
 * WriteFailureMessage picks a sentence from the report's result code, its refusal and the file it
 * names.
 */
#include "icons/WriteFailureMessage.h"

#include "base/Exceptions.h"

namespace bqw {
namespace {

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

std::string CannotWriteIconTo(std::optional<std::string_view> fileName)
{
    // For example, "a.ico" gives Cannot write the icon to "a.ico", and no name gives Cannot write
    // the icon to standard output.
    return "Cannot write the icon to " + (fileName ? Quoted(*fileName) : std::string("standard output"));
}

std::string ScratchFailureMessage(std::string_view icon, std::string_view scratchPath, int errnum)
{
    // The icon always has a name here, so this sentence never says standard output.
    return CannotWriteIconTo(icon) + " without scratch space. " + CannotCreateMessage(scratchPath, errnum);
}

std::string WriteFailureMessage(const std::string& fileName, const WriteReport& report)
{
    switch (report.result) {
    case kCannotCreate:
        // A refused picture reads as a failure to write the icon; any other refusal reads as a
        // failure to create the file.
        if (report.refusal == Refusal::ThePicture)
            return CannotWriteIconTo(fileName) + ": " + std::string(RefusalReason(report.refusal));
        if (report.refusal != Refusal::None)
            return "Cannot create file " + Quoted(fileName) + ". " + std::string(RefusalReason(report.refusal));
        // The scratch root, which was to keep the earlier content of a file
        // written in place (a set names its failing member there too).
        if (!report.failedFile.empty() && report.failedFile != fileName)
            return ScratchFailureMessage(fileName, report.failedFile, report.systemError);
        return CannotCreateMessage(fileName, report.systemError);
    case kWriteFailed: return "Cannot write file " + Quoted(fileName) + ". " + SystemErrorText(report.systemError);
    case kLockTimedOut: return "Cannot write file " + Quoted(fileName) + ": " + std::string(ResultCodeMeaning(kLockTimedOut));
    // Every other result code gets the icon opening and that code's general meaning.
    default: return CannotWriteIconTo(fileName) + ": " + std::string(ResultCodeMeaning(report.result));
    }
}

} // namespace bqw
