#pragma once
// An HTTP/1.1 server on 127.0.0.1 for the download tests: one thread that
// answers one connection at a time from a table of replies by path, so the
// tests need no network and no other program. HTTPS with a layer of
// local_tls.hpp.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kesp::testing {

struct http_reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sends only this many bytes of the body (the Content-Length still
    // counts them all), then holds the connection open until the client
    // leaves or the server stops.
    std::size_t stall_after = std::string::npos;
    // Without a Content-Length the body ends where the connection does.
    bool send_length = true;
};

// One accepted connection: plain TCP, or TLS from a layer that overrides it.
class server_connection {
public:
    explicit server_connection(int fd) : fd_(fd) {}
    virtual ~server_connection() = default;
    int fd() const { return fd_; }
    virtual bool handshake() { return true; }
    virtual ssize_t receive(char* data, std::size_t size) { return ::recv(fd_, data, size, 0); }
    virtual ssize_t send(const char* data, std::size_t size) { return ::send(fd_, data, size, MSG_NOSIGNAL); }

protected:
    int fd_;
};
using connection_layer = std::function<std::unique_ptr<server_connection>(int fd)>;

class local_http_server {
public:
    // With a layer: HTTPS.
    explicit local_http_server(connection_layer layer = {}) : layer_(std::move(layer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // any free port
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(listener_);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
            ::close(listener_);
            throw std::runtime_error("pipe failed");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~local_http_server() {
        stop();
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }
    local_http_server(const local_http_server&) = delete;
    local_http_server& operator=(const local_http_server&) = delete;

    // "http://127.0.0.1:PORT" (https with a layer), no trailing '/'.
    std::string url() const { return (layer_ ? "https://" : "http://") + host(); }
    // "127.0.0.1:PORT"
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    void set_reply(const std::string& path, http_reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    // How many requests asked for `path`.
    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }

    // Closes the listening socket: connections are refused from then on.
    void stop() {
        if (!thread_.joinable()) return;
        const char byte = 1;
        (void)!::write(stop_pipe_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
    }

private:
    // Waits for `fd` to be readable; false when the server stops first.
    bool wait_readable(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (::poll(p, 2, -1) < 0) {
        }
        return (p[1].revents & POLLIN) == 0;
    }

    void serve() {
        while (wait_readable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // A client that stops talking mid-handshake cannot hold the server for long.
            const timeval limit{10, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            {
                const std::unique_ptr<server_connection> connection =
                    layer_ ? layer_(client) : std::make_unique<server_connection>(client);
                if (connection->handshake()) answer(*connection);
            }
            ::close(client);
        }
    }

    static void send_all(server_connection& connection, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = connection.send(bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void answer(server_connection& client) {
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!wait_readable(client.fd())) return;
            const ssize_t n = client.receive(chunk, sizeof chunk);
            if (n <= 0) return;
            request.append(chunk, static_cast<std::size_t>(n));
            // Not HTTP (a TLS handshake, say): answered at once, as a plain
            // HTTP server does.
            if (request[0] < 'A' || request[0] > 'Z') {
                send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
        }
        // "GET /path HTTP/1.1"
        const std::size_t path_start = request.find(' ') + 1;
        const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
        http_reply reply;
        {
            std::lock_guard lock(mutex_);
            ++counts_[path];
            auto it = replies_.find(path);
            if (it != replies_.end())
                reply = it->second;
            else
                reply = {404, "<html><body>Not Found</body></html>", {{"Content-Type", "text/html"}}};
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.send_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        send_all(client, head);
        if (reply.stall_after == std::string::npos) {
            send_all(client, reply.body);
            return;
        }
        send_all(client, std::string_view(reply.body).substr(0, reply.stall_after));
        // Until the client goes away (readable at its end) or the server stops.
        while (wait_readable(client.fd()) && client.receive(chunk, sizeof chunk) > 0) {
        }
    }

    connection_layer layer_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, http_reply> replies_;
    std::map<std::string, int> counts_;
    std::thread thread_;
};

}  // namespace kesp::testing
