// Copies standard input to a scratch file a chunk at a time, and names it by
// its kind.
#include "render/StandardInputPicture.h"

#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/Interrupts.h"
#include "base/Limits.h"
#include "render/CommandNotes.h"
#include "render/ListText.h"
#include "render/PictureKinds.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bqw {

// Lists the extensions of every kind row whose renderedBy is not Nobody, in the table's order, for
// the refusal that asks for --type.
std::vector<std::string> StandardInputTypes()
{
    std::vector<std::string> types;
    for (const PictureKindRow& row : PictureKindRows())
        if (row.renderedBy != RenderedBy::Nobody)
            types.emplace_back(row.extension);
    return types;
}

std::filesystem::path SpoolStandardInput(ScratchFolder& scratch, const std::optional<std::string>& type)
{
    // Refused at once rather than left waiting for typed input.
    if (::isatty(STDIN_FILENO) == 1)
        throw ECommandRefused("The picture - is standard input, which is a terminal: pipe a picture into it");
    std::vector<std::uint8_t> head;
    // Written under a name without a kind first, renamed once the kind is known.
    const std::filesystem::path spool = scratch.file("standard-input");
    // O_TRUNC overwrites a spool left by an earlier call in the same scratch folder; mode 0600
    // keeps it to this user.
    const UniqueFd out(::open(spool.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out)
        throw EFCreateError("Cannot create file \"" + spool.string() + "\". " + std::strerror(errno) + ".");
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::uint64_t total = 0;
    for (;;) {
        // Checked before each read, so an interrupt stops a slow pipe between chunks.
        ThrowIfInterrupted();
        const ssize_t n = ReadSome(STDIN_FILENO, chunk);
        if (n < 0)
            throw EReadError(std::string("Cannot read the picture from standard input: ") + std::strerror(errno));
        if (n == 0)
            break;
        total += std::uint64_t(n);
        // The chunk that takes the total past the limit is refused before it is written.
        if (total > limits::kMaxStandardInputBytes)
            throw ECommandRefused("The picture on standard input is larger than " +
                                  std::to_string(limits::kMaxStandardInputBytes >> 20) + " MiB");
        // The first 512 bytes are kept for telling the kind. For example, with 500 held and a
        // 65536-byte chunk, 12 more bytes are taken.
        if (head.size() < 512)
            head.insert(head.end(), chunk.begin(), chunk.begin() + std::min<ssize_t>(n, 512 - ssize_t(head.size())));
        // WriteSome may write only part of the chunk, so the loop goes on until all n bytes are
        // written; a zero or negative result is a failure.
        for (std::size_t done = 0; done < std::size_t(n);) {
            const ssize_t w = WriteSome(out.get(), std::span(chunk).subspan(done, std::size_t(n) - done));
            if (w <= 0)
                throw EFCreateError("Cannot write file \"" + spool.string() + "\". " + std::strerror(errno) + ".");
            done += std::size_t(w);
        }
    }
    if (total == 0)
        throw ECommandRefused("The picture on standard input is empty");
    std::string extension;
    // A given type wins, and the content is not checked against it.
    if (type)
        extension = *type;
    else if (const std::optional<std::string_view> seen = ExtensionOfContent(head))
        extension = *seen;
    else
        throw ECommandRefused("The picture on standard input is of no kind this program takes (" +
                              ListText(StandardInputTypes(), "or") + "): --type names it");
    std::filesystem::path named = scratch.file("picture." + extension);
    // Both names are in the scratch folder; std::filesystem::rename throws filesystem_error when
    // it fails.
    std::filesystem::rename(spool, named);
    return named;
}

} // namespace bqw
