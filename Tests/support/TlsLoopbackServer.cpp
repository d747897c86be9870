/*
 * Runs a one-thread HTTPS server on a kernel-chosen loopback port with a freshly made self-signed
 * certificate. The constructor builds, in order, the key, the certificate, the PEM file, the
 * OpenSSL server context, the listening socket and the stop pipe. It records the first failure in
 * problem_ and returns early, and the serving thread starts only if every step succeeded. serve()
 * answers one request per connection until the destructor writes to the stop pipe. The destructor
 * then joins the thread and frees whatever the constructor got as far as creating.
 */
#include "support/TlsLoopbackServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orlevo::testing {
namespace {

// Deleters, so each OpenSSL object is freed on every early return.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Reads only the oldest error in this thread's OpenSSL error queue.
std::string lastError(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return what + ": " + text;
}

bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject, since it signs itself; X509_add_ext with -1
    // appends the extension.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // False when the value cannot be parsed, such as a malformed subjectAltNames string, which the
    // constructor then reports as a signing failure.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

}  // namespace

TlsLoopbackServer::TlsLoopbackServer(const std::string& subjectAltNames) {
    // mkdtemp replaces the trailing XXXXXX in place, giving each server a fresh directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "orlevo-tls-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem_ = "mkdtemp failed";
        return;
    }
    directory_ = pattern;
    certificate_ = directory_ / "server.pem";

    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    const std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    if (!key || !certificate) {
        problem_ = lastError("key or certificate");
        return;
    }
    // The value 2 is the zero-based encoding of X.509 version 3, which the extensions below need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from a minute before now until a day after.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 60 * 60);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("orlevo test server"), -1, -1,
                               0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    // Extensions are added before X509_sign, so the signature covers them. CA:TRUE with
    // keyCertSign lets the written file itself serve as the trust anchor a client loads.
    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExtension(certificate.get(), NID_subject_alt_name, subjectAltNames.c_str()) ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        problem_ = lastError("signing the certificate");
        return;
    }
    std::FILE* file = std::fopen(certificate_.c_str(), "w");
    if (file == nullptr || PEM_write_X509(file, certificate.get()) != 1) {
        problem_ = "cannot write " + certificate_.string();
        if (file != nullptr) {
            std::fclose(file);
        }
        return;
    }
    std::fclose(file);

    // Stored before the checks, so the destructor frees it even when a later step fails;
    // SSL_CTX_free accepts null.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    context_ = context;
    if (context == nullptr || SSL_CTX_use_certificate(context, certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        problem_ = lastError("server context");
        return;
    }

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so bind picks a free one, and getsockname reads it back into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stopPipe_, O_CLOEXEC) != 0) {
        problem_ = "cannot listen on loopback";
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last: thread_ is joinable only when every step above succeeded, which is what the
    // destructor checks.
    thread_ = std::thread([this] { serve(); });
}

TlsLoopbackServer::~TlsLoopbackServer() {
    if (thread_.joinable()) {
        const char stop = 's';
        (void)!write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    // Descriptors still at -1 after a failed setup are skipped.
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    std::error_code ignored;
    // Empty when mkdtemp failed; otherwise the directory goes, certificate file included, with
    // errors ignored.
    if (!directory_.empty()) {
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string TlsLoopbackServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsLoopbackServer::serve() {
    // A client that rejects the certificate hangs up mid-handshake; writing to it must
    // fail with EPIPE on this thread, not end the test process with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (true) {
        pollfd items[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A readable stop pipe, or a failing poll, ends the thread.
        if (poll(items, 2, -1) < 0 || items[1].revents != 0) {
            return;
        }
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // A client that stalls cannot hold the thread (and the destructor) for long.
        timeval limit{5, 0};
        // The timeouts cover both reading the request and writing the reply.
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const std::unique_ptr<SSL, SslFree> ssl(SSL_new(static_cast<SSL_CTX*>(context_)));
        // A failed handshake skips straight to closing the connection, so answered_ counts only
        // requests after a completed handshake.
        if (ssl && SSL_set_fd(ssl.get(), client) == 1 && SSL_accept(ssl.get()) == 1) {
            std::string request;
            char chunk[1024];
            // Reads until the blank line ending the headers, or until a read fails; any request
            // body is left unread.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int count = SSL_read(ssl.get(), chunk, sizeof chunk);
                if (count <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(count));
            }
            if (request.find("\r\n\r\n") != std::string::npos) {
                static constexpr char kReply[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                // sizeof - 1 leaves out the string's terminating NUL.
                if (SSL_write(ssl.get(), kReply, sizeof kReply - 1) > 0) {
                    ++answered_;
                }
                // Shutdown is sent only after a full request; the socket is closed right after in
                // either case.
                SSL_shutdown(ssl.get());
            }
        }
        // Empties this thread's error queue so one connection's failure does not linger into the
        // next.
        ERR_clear_error();
        close(client);
    }
}

}  // namespace orlevo::testing
