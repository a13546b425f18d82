#include "base/StandardDescriptors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bqw {

void OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor, which is fd: those below are open.
        const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd)
            std::_Exit(1);
    }
}

} // namespace bqw
