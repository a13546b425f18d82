// Reads the batch's list a buffer at a time and splits it into pairs.
#include "render/BatchList.h"

#include "base/Exceptions.h"
#include "base/Interrupts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bqw {
namespace {

// Strips spaces and tabs from both ends; a line of nothing else gives an empty string, so "  a
// b\t" becomes "a b".
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line as its picture and icon: apart by its tab, or else by its spaces.
void SplitLine(std::string line, BatchPair& pair)
{
    // The CR of a CRLF line goes, so lists with Windows line ends split the same way.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find('\0') != std::string::npos) {
        pair.problem = "holds a NUL byte: give -0 for a NUL-separated list";
        return;
    }
    // Everything after the first tab is the icon, so spaces inside either name are kept as they
    // are; a second tab is a problem.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
        pair.picture = line.substr(0, tab);
        pair.icon = line.substr(tab + 1);
        if (pair.icon.find('\t') != std::string::npos)
            pair.problem = "holds more than one tab: a picture and an icon, apart by one tab";
    } else {
        const std::string words = Trimmed(line);
        const std::size_t space = words.find(' ');
        pair.picture = words.substr(0, space);
        // The icon is the rest, trimmed: "a.png   b.ico" gives "a.png" and "b.ico", while "a b c"
        // leaves "b c", whose space is the problem below.
        pair.icon = space == std::string::npos ? std::string() : Trimmed(words.substr(space));
        if (pair.icon.find(' ') != std::string::npos)
            pair.problem = "holds more than two names: put a tab between a picture and an icon whose names hold spaces";
    }
    // Set only when no earlier problem was found: "a.png" alone, or "a.png" followed by a tab,
    // leaves the icon empty.
    if (pair.problem.empty() && (pair.picture.empty() || pair.icon.empty()))
        pair.problem = "names no icon: a picture and an icon, apart by a tab or spaces";
}

} // namespace

// fd_ starts as standard input; a named list is opened into own_, which owns it and closes it with
// the object.
BatchList::BatchList(const std::string& list, bool nullSeparated)
    : fd_(STDIN_FILENO), name_(list == "-" ? "standard input" : list), separator_(nullSeparated ? '\0' : '\n')
{
    if (list != "-") {
        own_ = UniqueFd(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
        if (!own_)
            throw EFOpenError("Cannot open file \"" + list + "\". " + std::strerror(errno) + ".");
        fd_ = own_.get();
    }
}

bool BatchList::fill()
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        // A read that a signal interrupted is tried again unless a caught interrupt throws first.
        if (n < 0 && errno == EINTR) {
            ThrowIfInterrupted();
            continue;
        }
        if (n < 0)
            throw EReadError("Cannot read the list from " + name_ + ": " + std::strerror(errno));
        at_ = 0;
        end_ = std::size_t(n);
        // ended_ stops item from reading again once end of file has been seen.
        ended_ = n == 0;
        return !ended_;
    }
}

std::optional<std::string> BatchList::item(bool& tooLong)
{
    tooLong = false;
    std::string text;
    bool any = false;
    for (;;) {
        // At the end, bytes seen since the last separator still make a final item; with none,
        // there is no item.
        if (at_ == end_ && (ended_ || !fill()))
            return any ? std::optional(tooLong ? std::string() : text) : std::nullopt;
        any = true;
        const char* start = buffer_.data() + at_;
        const void* stop = std::memchr(start, separator_, end_ - at_);
        const std::size_t length = stop ? std::size_t(static_cast<const char*>(stop) - start) : end_ - at_;
        // Past the limit, the text is cleared and stays empty while the rest of the item is read
        // through, so a 70 KiB item costs no more than the limit and comes back empty with tooLong
        // set.
        if (!tooLong && text.size() + length <= kMaxBatchItemBytes)
            text.append(start, length);
        else {
            tooLong = true;
            text.clear();
        }
        at_ += length;
        if (stop) {
            // Steps past the separator so the next item starts after it.
            ++at_;
            return tooLong ? std::string() : text;
        }
    }
}

std::optional<BatchPair> BatchList::next()
{
    for (;;) {
        ThrowIfInterrupted();
        bool tooLong = false;
        std::optional<std::string> first = item(tooLong);
        if (!first)
            return std::nullopt;
        BatchPair pair;
        // In line mode, blank lines are counted too, so numbers match the file's lines; with -0
        // each pair counts once.
        pair.number = ++count_;
        const std::string longItem = "is longer than " + std::to_string(kMaxBatchItemBytes / 1024) + " KiB";
        if (separator_ == '\n') {
            if (tooLong) {
                pair.problem = longItem;
                return pair;
            }
            // Blank lines, including one that holds only a CR, make no pair; the loop reads the
            // next line.
            if (Trimmed(*first).empty() || *first == "\r")
                continue; // a blank line: no pair, but counted as a line
            SplitLine(std::move(*first), pair);
            return pair;
        }
        // With -0, two items make a pair and are taken byte for byte, with no trimming or
        // splitting.
        bool iconTooLong = false;
        std::optional<std::string> second = item(iconTooLong);
        // An odd number of items leaves the last picture without an icon.
        if (!second) {
            pair.problem = "has a picture and no icon: the list ends after it";
            return pair;
        }
        // Length is checked before emptiness, so an item that is too long is reported as long, not
        // as empty.
        if (tooLong || iconTooLong)
            pair.problem = longItem;
        else if (first->empty() || second->empty())
            pair.problem = "has an empty name";
        pair.picture = std::move(*first);
        pair.icon = std::move(*second);
        return pair;
    }
}

} // namespace bqw
