// The batch: a few worker threads take the pictures largest first, each one
// once the memory of the encodings under way leaves room for it; the files
// land in the pictures' order.
#include "graphics/PngBatch.h"

#include "base/Interrupts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <version>

#if defined(__linux__)
#include <sched.h>
#endif

namespace bqw {
namespace {

// The cores this process may run on (its affinity, as taskset sets it).
[[maybe_unused]] std::size_t Cores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::size_t(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The pictures in the order they are taken, and how much memory is taken.
class Queue {
public:
    explicit Queue(const std::vector<RgbaImage>& images) : images_(images), order_(images.size())
    {
        std::iota(order_.begin(), order_.end(), std::size_t(0));
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return pixels(a) > pixels(b); });
    }

    // The next picture to encode, once its memory fits beside the encodings
    // under way (or none is); nothing when all are taken.
    std::optional<std::size_t> take()
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return next_ == order_.size() || inUse_ == 0 ||
                   inUse_ + PngEncodingMemory(pixels(order_[next_])) <= kMaxBatchMemory;
        });
        if (next_ == order_.size())
            return std::nullopt;
        inUse_ += PngEncodingMemory(pixels(order_[next_]));
        return order_[next_++];
    }

    void done(std::size_t k)
    {
        {
            const std::lock_guard lock(mutex_);
            inUse_ -= PngEncodingMemory(pixels(k));
        }
        room_.notify_all();
    }

private:
    std::size_t pixels(std::size_t k) const
    {
        return std::size_t(std::max(images_[k].width, 0)) * std::size_t(std::max(images_[k].height, 0));
    }

    const std::vector<RgbaImage>& images_;
    std::vector<std::size_t> order_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t next_ = 0;
    std::size_t inUse_ = 0;
};

} // namespace

std::vector<std::vector<std::uint8_t>> EncodePngs(const std::vector<RgbaImage>& images, PngColours colours)
{
    std::vector<std::vector<std::uint8_t>> files(images.size());
    std::vector<std::exception_ptr> failures(images.size());
    Queue queue(images);
    const auto work = [&] {
        while (const std::optional<std::size_t> k = queue.take()) {
            try {
                ThrowIfInterrupted();
                files[*k] = EncodePng(images[*k], colours);
            } catch (...) {
                failures[*k] = std::current_exception();
            }
            queue.done(*k);
        }
    };
#if defined(__cpp_lib_jthread)
    std::vector<std::jthread> workers;
    const std::size_t helpers = std::min(Cores(), images.size()) - (images.empty() ? 0 : 1);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: the others and this one do the work
        }
    }
    work();
    workers.clear(); // joins them
#else
    // A standard library without std::jthread (the WebAssembly build's, whose
    // page has no threads): this thread does it all, in the same order.
    work();
#endif
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return files;
}

} // namespace bqw
