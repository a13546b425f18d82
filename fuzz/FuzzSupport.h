// What the fuzz targets share: a private folder for the files they write, whole
// file reads and writes that stop the run when the harness itself fails, a check
// that aborts (so that libFuzzer keeps the input as a crash), and counters that
// each fuzzing process adds to a statistics file when it ends.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bqw::fuzz {

[[noreturn]] inline void Fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("bqw-fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

#define FUZZ_CHECK(condition, ...)                                                                                   \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::bqw::fuzz::Fail(__VA_ARGS__);                                                                            \
    } while (0)

// A folder of its own under TMPDIR (fuzz/run points that into build-fuzz/),
// removed with its content when the process ends normally.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bqw-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            Fail("mkdtemp: %s", std::strerror(errno));
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create %s: %s", path.c_str(), std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            Fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
        done += std::size_t(n);
    }
    ::close(fd);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0)
            Fail("cannot read %s: %s", path.c_str(), std::strerror(errno));
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// A failure's exception must carry the user's message.
template <typename Exception>
void ExpectMessage(const Exception& e)
{
    FUZZ_CHECK(e.what()[0] != '\0', "an exception without a message: %s", typeid(e).name());
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How many inputs a process ran and how many faults it injected. At exit the
// figures are appended as one line "inputs faults" to the file that
// BQW_FUZZ_STATS names, for fuzz/run to add up (fork mode runs many processes).
class Counters {
public:
    static Counters& Get()
    {
        static Counters counters;
        return counters;
    }
    void input() { ++inputs_; }
    void fault() { ++faults_; }

private:
    Counters() { std::atexit([] { Get().flush(); }); }
    void flush() const
    {
        const char* file = std::getenv("BQW_FUZZ_STATS");
        if (!file || inputs_ == 0)
            return;
        if (std::FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%llu %llu\n", inputs_, faults_);
            std::fclose(out);
        }
    }
    unsigned long long inputs_ = 0;
    unsigned long long faults_ = 0;
};

// The input, counted, as the file of that name in the process's own folder.
inline std::filesystem::path InputFile(const std::string& name, std::span<const std::uint8_t> bytes)
{
    static const ScratchDir dir;
    Counters::Get().input();
    const std::filesystem::path path = dir / name;
    WriteFile(path, bytes);
    return path;
}

} // namespace bqw::fuzz
