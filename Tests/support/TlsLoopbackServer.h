// TlsLoopbackServer: a tiny HTTPS server on 127.0.0.1 for transport tests. Its
// certificate is made at construction: a self-signed P-256 certificate whose subject
// alternative names are given (say "IP:127.0.0.1"), written as PEM to a file that a
// test can hand to a client as the one certificate to trust. Every request, on any
// path, gets "200 OK" with the body "ok", and the connection is closed.
//
// Threading: one serving thread, from construction to destruction; the accessors may
// be called from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace orlevo::testing {

class TlsLoopbackServer {
public:
    explicit TlsLoopbackServer(const std::string& subjectAltNames = "IP:127.0.0.1");
    ~TlsLoopbackServer();

    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    /// Empty when the server runs; otherwise what went wrong setting it up.
    [[nodiscard]] const std::string& problem() const { return problem_; }
    /// "https://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] std::string url(const std::string& path = "/") const;
    /// The server's certificate, PEM.
    [[nodiscard]] const std::filesystem::path& certificateFile() const { return certificate_; }
    /// Requests answered after a completed handshake.
    [[nodiscard]] int requestsAnswered() const { return answered_.load(); }

private:
    void serve();

    std::string problem_;
    std::filesystem::path directory_;
    std::filesystem::path certificate_;
    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace orlevo::testing
