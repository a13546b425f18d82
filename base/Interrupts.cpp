#include "base/Interrupts.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bqw {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach only static storage; these two are all it touches.
volatile std::sig_atomic_t caughtSignal = 0;
int notifyPipe = -1;

extern "C" void NoteSignal(int signal)
{
    caughtSignal = signal;
}

extern "C" void WriteSignal(int signal)
{
    caughtSignal = signal; // so that work in progress stops too
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal for the loop; one more adds nothing.
    [[maybe_unused]] const ssize_t n = ::write(notifyPipe, &byte, 1);
    errno = saved;
}

void Install(void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0; // no SA_RESTART
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

EInterrupted::EInterrupted(int signal) : Exception("Interrupted"), signal_(signal) {}

void CatchInterrupts()
{
    std::signal(SIGPIPE, SIG_IGN);
    Install(NoteSignal);
}

int CaughtInterrupt()
{
    return caughtSignal;
}

void ThrowIfInterrupted()
{
    if (const int signal = caughtSignal)
        throw EInterrupted(signal);
}

int NotifyInterrupts()
{
    static int readEnd = -1;
    if (readEnd < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        readEnd = ends[0];
        notifyPipe = ends[1];
    }
    std::signal(SIGPIPE, SIG_IGN);
    Install(WriteSignal);
    return readEnd;
}

} // namespace bqw
