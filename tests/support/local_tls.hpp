/*
 * Builds a TLS server identity in memory for local_http_server: a P-256 key with a self-signed
 * certificate valid from an hour ago until a day ahead, written as PEM for the client to trust,
 * plus one SSL_CTX that every accepted connection wraps in a tls_connection. The layer captures
 * only the raw SSL_CTX pointer, so the identity must outlive every server that uses its layer.
 */
#pragma once
// HTTPS for local_http_server: a key and a self-signed certificate for
// 127.0.0.1 made in memory (OpenSSL), its PEM file for the client to trust,
// and the TLS layer of the server's connections.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/local_http_server.hpp"

namespace kesp::testing {

class tls_identity {
public:
    // `pem_path` receives the certificate, for the client's trusted authorities.
    explicit tls_identity(const std::string& pem_path) {
        // A client that hangs up mid-write must not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        if (!key_ || !cert_) throw std::runtime_error("OpenSSL cannot make a key");
        X509* cert = cert_.get();
        // Version numbers are zero-based, so 2 means X.509 v3, which is what allows the
        // subjectAltName extension.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Backdating by an hour lets a clock that runs slightly behind still accept the
        // certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key_.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kesp test"), -1, -1, 0);
        // Issuer equals subject and the certificate is signed with its own key, which makes it
        // self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        // Clients check an IP host against an IP entry in subjectAltName, not against the CN, so
        // this entry is what lets the certificate match 127.0.0.1.
        X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
        if (names == nullptr || X509_add_ext(cert, names, -1) != 1) throw std::runtime_error("OpenSSL: no subjectAltName");
        // X509_add_ext stores its own copy, so the local extension is freed here.
        X509_EXTENSION_free(names);
        if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("OpenSSL cannot sign");

        FILE* file = std::fopen(pem_path.c_str(), "w");
        if (file == nullptr || PEM_write_X509(file, cert) != 1) throw std::runtime_error("cannot write " + pem_path);
        std::fclose(file);

        // A single server context serves this certificate and key to every connection.
        context_.reset(SSL_CTX_new(TLS_server_method()));
        if (!context_ || SSL_CTX_use_certificate(context_.get(), cert) != 1 ||
            SSL_CTX_use_PrivateKey(context_.get(), key_.get()) != 1)
            throw std::runtime_error("OpenSSL cannot serve the certificate");
    }

    // The layer for local_http_server.
    connection_layer layer() const {
        SSL_CTX* context = context_.get();
        return [context](int fd) -> std::unique_ptr<server_connection> {
            return std::make_unique<tls_connection>(fd, context);
        };
    }

private:
    class tls_connection : public server_connection {
    public:
        // Each accepted connection gets its own SSL bound to the socket; SSL_free does not close
        // that fd, which serve() closes afterwards.
        tls_connection(int fd, SSL_CTX* context) : server_connection(fd), ssl_(SSL_new(context)) {
            SSL_set_fd(ssl_.get(), fd);
        }
        // A client that refuses the certificate ends here.
        bool handshake() override { return SSL_accept(ssl_.get()) == 1; }
        ssize_t receive(char* data, std::size_t size) override {
            // SSL_read and SSL_write return 0 or less on close or error, and the server's loops
            // treat that as the end of the connection.
            return SSL_read(ssl_.get(), data, static_cast<int>(size));
        }
        ssize_t send(const char* data, std::size_t size) override {
            return SSL_write(ssl_.get(), data, static_cast<int>(size));
        }
        // Clears this thread's OpenSSL error queue so that errors from one connection do not
        // appear in later ones on the server thread.
        ~tls_connection() override { ERR_clear_error(); }

    private:
        struct free_ssl {
            void operator()(SSL* s) const { SSL_free(s); }
        };
        std::unique_ptr<SSL, free_ssl> ssl_;
    };

    struct free_key {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct free_cert {
        void operator()(X509* c) const { X509_free(c); }
    };
    struct free_context {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    std::unique_ptr<EVP_PKEY, free_key> key_;
    std::unique_ptr<X509, free_cert> cert_;
    std::unique_ptr<SSL_CTX, free_context> context_;
};

}  // namespace kesp::testing
