// Ending cleanly on SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed
// terminal, logout).
//
// The headless command catches them: the handler only notes the signal, and
// the work looks for it at safe points (between the rows it decodes or
// encodes, between the chunks it writes). There it stops by the ordinary roads
// of a failure, so that what the program made goes away as on any failure: the
// icon writer removes its hidden temporary file or puts the earlier bytes back,
// and the request's EInterrupted unwinds past the scratch folder, which is
// removed with it. The command then ends with the status 128 + signal. Once
// the icon is in place (the writer's commit point) nothing is undone: the
// command ends as written.
//
// The window has its event loop notified as well: the handler notes the
// signal, so that a render in progress stops at its next safe point, and
// writes the signal's number into a pipe whose reading end the loop watches;
// the loop then ends as when the window is closed.
#pragma once

#include "base/Exceptions.h"

namespace bqw {

// The work stopped for a caught signal.
class EInterrupted : public Exception {
public:
    explicit EInterrupted(int signal);
    int signal() const { return signal_; }
    // What a shell reports for a command that a signal ended.
    int exitStatus() const { return 128 + signal_; }

private:
    int signal_;
};

// Installs the noting handler for SIGINT, SIGTERM and SIGHUP. System calls that
// a signal interrupts are not restarted, so that a write blocked on a pipe ends.
// Also ignores SIGPIPE: a reader that goes away is a failed write (EPIPE), which
// ends the run by the roads of a failure, its scratch folder removed.
void CatchInterrupts();

// The signal caught since CatchInterrupts, or 0.
int CaughtInterrupt();

// Throws EInterrupted once a signal has been caught.
void ThrowIfInterrupted();

// Installs the noting and notifying handler for SIGINT, SIGTERM and SIGHUP and returns the
// pipe's reading end (non-blocking), which yields one byte, the signal's
// number, per signal. Also ignores SIGPIPE: a reader that goes away from a
// FIFO the window writes to is a failed write, not the window's end.
int NotifyInterrupts();

} // namespace bqw
