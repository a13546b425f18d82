// A tiny HTTP server on 127.0.0.1 for the checker's tests, on a thread of its
// own: it serves a folder's files with their types, and a few addresses that
// misbehave (/slow trickles a byte at a time, /huge never ends, /loop
// redirects to itself). One connection at a time, each closed after its
// answer; every wait is bounded, and the server stops when it goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace bqw::test {

class TestServer {
public:
    explicit TestServer(std::filesystem::path root);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    // "http://127.0.0.1:PORT"
    const std::string& origin() const { return origin_; }

private:
    void serve();
    void answer(int client);

    std::filesystem::path root_;
    int listener_ = -1;
    std::string origin_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace bqw::test
