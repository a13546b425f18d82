// Opening the branding link. The window makes the one shell request of the
// platform it came from; BrowserLauncher hands the address in it to the
// desktop's opener (xdg-open) as a single argument, without a shell and
// without waiting for it. Tests point it at a recording script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bqw {

// The address inside browser parameters of the form "-new ADDRESS ": a
// leading "-new " and one trailing space are removed where present.
std::string AddressFromBrowserParameters(std::string_view parameters);

// The argument vector that opens address with program, or an empty vector
// when the address is refused: it is empty, holds a NUL, or starts with '-'.
// xdg-open has no "--" to end its options (it rejects every argument that
// starts with '-', "--" included), and the openers it hands the address to
// may take such an argument for an option, so such addresses are not passed.
std::vector<std::string> BrowserCommand(std::string_view program, std::string_view address);

class BrowserLauncher {
public:
    // program is looked up in PATH unless it holds a '/'; tests point it at a
    // script that records its arguments.
    explicit BrowserLauncher(std::string program = "xdg-open");

    // The one shell request the window makes: open `file` with `parameters`.
    // For the link that is operation "open", file "iexplore.exe", parameters
    // "-new " + address + " " and showCommand 1. Opens the address from the
    // parameters when operation is "open"; file and showCommand name the
    // original platform's browser and window state and have no meaning here.
    // Failures are not reported: the window does not look at the outcome.
    void shellExecute(std::string_view operation, std::string_view file, std::string_view parameters,
                      int showCommand);

    // Starts program on address in a detached process and returns at once.
    // Returns whether the program was started; false for a refused address.
    bool open(std::string_view address) const;

private:
    std::string program_;
};

} // namespace bqw
