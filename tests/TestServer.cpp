// Blocking sockets with poll timeouts; MSG_NOSIGNAL, so that a client that
// hangs up ends a write rather than the test.
#include "TestServer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bqw::test {
namespace {

// Every poll waits at most this long, so stop_ is seen within 50 ms while the server is idle or
// waiting for a request.
constexpr int kPollMs = 50;
constexpr auto kSlowFor = std::chrono::seconds(20);   // longer than any limit a test sets
// 64 MiB, sent as 1024 chunks of 64 KiB.
constexpr std::size_t kHugeBytes = std::size_t(64) << 20;

// Looked up by file.extension() exactly as written, so ".PNG" is not found and is served as
// application/octet-stream.
const std::map<std::string, std::string> kTypes{
    {".html", "text/html; charset=utf-8"}, {".ico", "image/x-icon"}, {".png", "image/png"},
    {".svg", "image/svg+xml"}, {".webmanifest", "application/manifest+json"}, {".txt", "text/plain"},
    {".jpg", "image/jpeg"}};

bool Send(int client, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, so the loop resumes after the bytes already sent.
        // An error or a return of 0 ends it with false.
        const ssize_t sent = ::send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += std::size_t(sent);
    }
    return true;
}

} // namespace

TestServer::TestServer(std::filesystem::path root) : root_(std::move(root))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0 from the zero initialisation, so bind picks a free port and getsockname
    // reads it back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test server could not listen");
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The thread starts last, once listener_ and origin_ are set, since serve reads listener_.
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer()
{
    // serve and every loop in answer check stop_, so join waits at most one poll or sleep step.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void TestServer::serve()
{
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        // accept is called only after poll reports a pending connection, so the loop never blocks
        // without checking stop_.
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void TestServer::answer(int client)
{
    // The request line is all we read; the rest of the request is left unread.
    std::string request;
    char buffer[4096];
    // Waits at most 5 s for the end of the headers or 64 KiB of request. Whatever arrived by then
    // is parsed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop_ &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, std::size_t(got));
    }
    // For "GET /a.png?x HTTP/1.1", start is 3 and end is 10, so path is "/a.png?x".
    const auto start = request.find(' ');
    const auto end = request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos)
        return;
    const std::string path = request.substr(start + 1, end - start - 1);

    if (path == "/loop") {
        Send(client, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (path == "/slow" || path == "/slow.png") {
        if (!Send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"))
            return;
        // No Content-Length is sent. A single byte goes out every 200 ms for up to 20 s, until the
        // client hangs up or the server stops.
        const auto until = std::chrono::steady_clock::now() + kSlowFor;
        while (!stop_ && std::chrono::steady_clock::now() < until && Send(client, "<"))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return;
    }
    if (path == "/huge") {
        if (!Send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"))
            return;
        const std::string chunk(65536, 'a');
        for (std::size_t sent = 0; sent < kHugeBytes && !stop_ && Send(client, chunk); sent += chunk.size()) {
        }
        return;
    }
    // The query is dropped and the leading slash removed, so "/a.png?x" maps to root_ / "a.png".
    // Any "..", a trailing slash, or anything that is not a regular file gets the 404.
    const std::string name = path.substr(0, path.find('?'));
    const std::filesystem::path file = root_ / name.substr(1);
    if (name.find("..") != std::string::npos || name.back() == '/' || !std::filesystem::is_regular_file(file)) {
        Send(client, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        return;
    }
    const auto bytes = ReadBytes(file);
    const auto type = kTypes.find(file.extension().string());
    // Content-Length is the file's byte count, and the client tells the end of the body from the
    // closed connection.
    Send(client, "HTTP/1.1 200 OK\r\nContent-Type: " + (type == kTypes.end() ? "application/octet-stream" : type->second) +
                     "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n" +
                     std::string(bytes.begin(), bytes.end()));
}

} // namespace bqw::test
