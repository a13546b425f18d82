// Arbitrary bytes as the list of `icon --batch`, one pair a line and
// NUL-separated: reading it must end, in pairs numbered upward, never in an
// exception, a crash or a hang. A pair without a problem names a picture and
// an icon, neither empty nor holding its separator; a problem has its words.
#include "render/BatchList.h"

#include "base/UniqueFd.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bqw::UniqueFd file(::memfd_create("list", MFD_CLOEXEC));
    if (!file || ::write(file.get(), data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    for (const bool nul : {false, true}) {
        bqw::BatchList list(path, nul);
        std::size_t last = 0;
        std::size_t pairs = 0;
        while (const std::optional<bqw::BatchPair> pair = list.next()) {
            if (pair->number <= last || ++pairs > size + 1)
                std::abort();
            last = pair->number;
            if (!pair->problem.empty())
                continue;
            for (const std::string* name : {&pair->picture, &pair->icon})
                if (name->empty() || name->size() > bqw::kMaxBatchItemBytes ||
                    name->find('\0') != std::string::npos || (!nul && name->find('\n') != std::string::npos))
                    std::abort();
        }
    }
    return 0;
}
