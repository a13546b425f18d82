// Compares files with their new content a chunk at a time.
#include "render/UnchangedFiles.h"

#include "base/FileData.h"
#include "icons/SetRecord.h"

#include <algorithm>
#include <array>

namespace bqw {

bool HoldsExactly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    const OpenedFile file = OpenForReading(path);
    if (file.failure != OpenedFile::Failure::None || !S_ISREG(file.status.st_mode) ||
        static_cast<std::uint64_t>(file.status.st_size) != bytes.size())
        return false;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    for (std::size_t at = 0; at < bytes.size(); at += chunk.size()) {
        const std::span<std::uint8_t> part(chunk.data(), std::min(chunk.size(), bytes.size() - at));
        if (ReadAt(file.fd.get(), at, part).kind != ReadOutcome::Kind::Done ||
            !std::equal(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
    }
    // A file that grew since its status was read is not the same.
    std::uint8_t more = 0;
    return ReadSome(file.fd.get(), {&more, 1}, bytes.size()) == 0;
}

bool HoldsLeftStage(const std::filesystem::path& folder)
{
    // Anything by that name: the saver deals with it before it writes. A
    // folder that cannot be looked into (none) is the saver's to report.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(folder / kStageName, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::set<std::string> UnchangedFiles(const std::filesystem::path& folder, std::span<const NamedContent> files)
{
    std::set<std::string> unchanged;
    if (HoldsLeftStage(folder))
        return unchanged;
    for (const NamedContent& file : files)
        if (HoldsExactly(folder / file.name, file.bytes))
            unchanged.insert(file.name);
    return unchanged;
}

} // namespace bqw
