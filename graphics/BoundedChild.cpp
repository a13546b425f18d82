// The fork, the child's limits, the parent's waits in slices short enough to
// see a caught signal and the memory grow, and the reading of how the child
// ended.
#include "graphics/BoundedChild.h"

#include "base/Interrupts.h"
#include "base/Sanitizers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace bqw {
namespace {

// The longest a wait goes without looking at the interrupts and the memory.
constexpr std::chrono::milliseconds kSlice{20};

// The wall-clock time the waits may take, for each second of the processor
// time budget: a child that waits rather than works (or that a loaded machine
// barely runs) ends too, and a busy machine does not end a child that works
// within its budget.
constexpr int kWallSecondsPerCpuSecond = 10;

std::system_error SystemError(const char* what)
{
    return {errno, std::generic_category(), what};
}

// The first two fields of a /proc/PID/statm, in bytes: address space and resident.
std::array<std::size_t, 2> Statm(const std::string& path)
{
    std::array<std::size_t, 2> pages{};
    if (FILE* file = std::fopen(path.c_str(), "re")) {
        if (std::fscanf(file, "%zu %zu", &pages[0], &pages[1]) != 2)
            pages = {};
        std::fclose(file);
    }
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    return {pages[0] * page, pages[1] * page};
}

// The processor time of the process pid, all its threads, user and system.
std::chrono::nanoseconds CpuTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the name in parentheses (which may hold anything): the state, then
    // 10 more fields before utime and stime, in clock ticks.
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos)
        return {};
    std::istringstream fields(text.substr(name + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    const auto ticks = static_cast<long long>(::sysconf(_SC_CLK_TCK));
    return std::chrono::nanoseconds(static_cast<long long>(user + system) * 1000000000LL / ticks);
}

// What a crashed child wrote last to its standard error (a library's last words).
std::string Tail(int fd)
{
    std::string text(4096, '\0');
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const off_t from = std::max<off_t>(0, end - off_t(text.size()));
    const ssize_t n = end > 0 ? ::pread(fd, text.data(), text.size(), from) : 0;
    text.resize(std::size_t(std::max<ssize_t>(n, 0)));
    return text;
}

// The words with which Rust (librsvg) and GLib end on an allocation that failed.
bool AllocationFailed(std::string_view words)
{
    return words.find("memory allocation of") != std::string_view::npos ||
           words.find("failed to allocate") != std::string_view::npos;
}

[[noreturn]] void RunChild(const std::function<int(int)>& job, int socket, int errors, std::chrono::milliseconds cpu)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The caught signals, and the deadly ones that a fuzzer or a sanitizer
    // catches to report the input (a crash of the job's library is the
    // parent's to tell, not a finding in the child's copy of the program).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
        std::signal(signal, SIG_DFL);
    // Descriptor 3 the socket, 2 the errors' file, none other open.
    if (::dup2(errors, 2) < 0 || ::dup3(socket, 3, O_CLOEXEC) < 0 || ::close_range(4, ~0U, 0) != 0)
        ::_exit(127);
    // For a parent that stopped watching: SIGXCPU a second past the budget.
    const auto seconds = rlim_t(std::chrono::ceil<std::chrono::seconds>(cpu).count() + 1);
    const rlimit limit{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &limit);
    int status = 127;
    try {
        status = job(3);
    } catch (...) {
        status = 127;
    }
    ::_exit(status);
}

} // namespace

BoundedChild::BoundedChild(const std::function<int(int)>& job, std::chrono::milliseconds cpu, std::size_t memory)
    : cpu_(cpu), left_(cpu * kWallSecondsPerCpuSecond), memory_(memory)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw SystemError("socketpair");
    socket_ = UniqueFd(ends[0]);
    UniqueFd childEnd(ends[1]);
    errors_ = UniqueFd(::memfd_create("child-errors", MFD_CLOEXEC));
    if (!errors_)
        throw SystemError("memfd_create");
    residentAtFork_ = Statm("/proc/self/statm")[1];
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw SystemError("fork");
    if (pid_ == 0) {
        if (::getppid() != parent) // the parent died before PR_SET_PDEATHSIG
            ::_exit(127);
        RunChild(job, childEnd.get(), errors_.get(), cpu);
    }
    if (::fcntl(socket_.get(), F_SETFL, O_NONBLOCK) != 0)
        throw SystemError("fcntl");
}

BoundedChild::~BoundedChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<ChildEnd> BoundedChild::send(std::span<const std::byte> bytes)
{
    // transfer only reads from the buffer when it sends.
    return transfer({const_cast<std::byte*>(bytes.data()), bytes.size()}, true);
}

std::optional<ChildEnd> BoundedChild::receive(std::span<std::byte> out)
{
    return transfer(out, false);
}

std::size_t BoundedChild::residentGrowth() const
{
    const std::size_t resident = Statm("/proc/" + std::to_string(pid_) + "/statm")[1];
    return resident > residentAtFork_ ? resident - residentAtFork_ : 0;
}

std::optional<ChildEnd> BoundedChild::transfer(std::span<std::byte> buffer, bool sending)
{
    if (pid_ < 0)
        return end_;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + left_;
    std::size_t done = 0;
    while (done < buffer.size()) {
        ThrowIfInterrupted(); // the destructor kills the child as the exception unwinds
        const Clock::time_point now = Clock::now();
        left_ = deadline - now;
        if (now >= deadline || CpuTime(pid_) > cpu_)
            return stop(ChildEnd::TimedOut);
        if (residentGrowth() > memory_)
            return stop(ChildEnd::OutOfMemory);
        pollfd ready{socket_.get(), short(sending ? POLLOUT : POLLIN), 0};
        const auto wait = std::min<Clock::duration>(kSlice, deadline - now);
        const int polled = ::poll(&ready, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (polled < 0 && errno != EINTR)
            throw SystemError("poll");
        if (polled <= 0)
            continue;
        const std::span<std::byte> rest = buffer.subspan(done);
        const ssize_t n = sending ? ::send(socket_.get(), rest.data(), rest.size(), MSG_NOSIGNAL)
                                  : ::recv(socket_.get(), rest.data(), rest.size(), 0);
        if (n > 0)
            done += std::size_t(n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return reap(); // the child closed its end: it is ending
    }
    left_ = deadline - Clock::now();
    return std::nullopt;
}

std::optional<ChildEnd> BoundedChild::stop(ChildEnd end)
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return end_ = end;
}

std::optional<ChildEnd> BoundedChild::reap()
{
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A signal to the whole process group ends the child first.
    ThrowIfInterrupted();
    const std::string words = Tail(errors_.get());
    if (kSanitized && words.find("Sanitizer") != std::string::npos)
        std::fwrite(words.data(), 1, words.size(), stderr); // a finding in the child is seen
    if (WIFEXITED(wstatus)) {
        status_ = WEXITSTATUS(wstatus);
        return end_ = status_ == kOutOfMemoryStatus ? ChildEnd::OutOfMemory : ChildEnd::Crashed;
    }
    signal_ = WTERMSIG(wstatus);
    if (signal_ == SIGXCPU)
        return end_ = ChildEnd::TimedOut;
    return end_ = AllocationFailed(words) ? ChildEnd::OutOfMemory : ChildEnd::Crashed;
}

std::size_t BoundedChild::AddressSpace()
{
    return Statm("/proc/self/statm")[0];
}

void BoundedChild::LimitAddressSpace(std::size_t bytes)
{
    if constexpr (kSanitized)
        return;
    const rlimit space{rlim_t(bytes), RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &space);
}

} // namespace bqw
