// Starts the desktop's opener on the branding link. The opener is started as
// a grandchild: a short-lived child starts it and exits at once, so the
// opener is adopted (and later reaped) by init, the caller only waits for that
// brief child, and no SIGCHLD handling or zombie bookkeeping is needed here.
#include "branding/BrowserLauncher.h"

#include "base/FileData.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace bqw {

namespace {

constexpr std::string_view kNewWindowPrefix = "-new ";

// posix_spawn's attribute and file-action objects, destroyed with their scope.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes()
    {
        if (ok_)
            ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions()
    {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// The opener starts with a clean signal state (a GUI may block or ignore
// signals that a shell script like xdg-open relies on, SIGCHLD above all), with
// no terminal input and without the caller's other descriptors.
bool PrepareSpawn(SpawnAttributes& attributes, SpawnFileActions& actions)
{
    if (!attributes.ok() || !actions.ok())
        return false;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&defaults, sig);
    if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
        return false;
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0)
        return false;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
        return false;
#endif
    return true;
}

} // namespace

std::string AddressFromBrowserParameters(std::string_view parameters)
{
    if (parameters.starts_with(kNewWindowPrefix))
        parameters.remove_prefix(kNewWindowPrefix.size());
    if (parameters.ends_with(' '))
        parameters.remove_suffix(1);
    return std::string(parameters);
}

std::vector<std::string> BrowserCommand(std::string_view program, std::string_view address)
{
    if (address.empty() || address.front() == '-' || address.find('\0') != std::string_view::npos)
        return {};
    return {std::string(program), std::string(address)};
}

BrowserLauncher::BrowserLauncher(std::string program) : program_(std::move(program)) {}

void BrowserLauncher::shellExecute(std::string_view operation, std::string_view /*file*/,
                                   std::string_view parameters, int /*showCommand*/)
{
    if (operation == "open")
        open(AddressFromBrowserParameters(parameters));
}

bool BrowserLauncher::open(std::string_view address) const
{
    std::vector<std::string> command = BrowserCommand(program_, address);
    if (command.empty())
        return false;

    // Everything that allocates is done before fork: the child of a
    // multi-threaded program must not touch malloc. glibc's posix_spawnp
    // works with mmap and the stack only, so it is safe to call there.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (!PrepareSpawn(attributes, actions))
        return false;

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // A session of its own, so that a terminal's Ctrl-C or hang-up aimed
        // at this program does not reach the browser.
        ::setsid();
        pid_t opener = 0;
        const int rc = ::posix_spawnp(&opener, argv[0], actions.get(), attributes.get(), argv.data(), environ);
        ::_exit(rc == 0 ? 0 : 127);
    }

    int status = 0;
    if (Uninterrupted([&] { return ::waitpid(child, &status, 0); }) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bqw
