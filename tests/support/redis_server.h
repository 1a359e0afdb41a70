#pragma once

#include <string>

namespace crivana::test {

/// A private redis-server on a Unix socket in a temporary folder, for one test or suite; nothing on disk
/// survives it. Can be stopped and started again on the same socket.
class RedisServer {
public:
    /// `persistent`: an append-only file in the folder, so a restart keeps the data, as a service would.
    explicit RedisServer(bool persistent = false);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    /// "unix:///tmp/…/redis.sock"
    std::string uri() const { return "unix://" + m_socket; }
    const std::string& socket() const { return m_socket; }
    void start();
    /// `graceful`: SIGTERM, so Redis writes what it holds; else SIGKILL.
    void stop(bool graceful = false);
    /// SIGSTOP / SIGCONT: a Redis that hangs without closing its connections.
    void freeze(bool frozen);
    /// Runs one command through redis-cli and returns its output.
    std::string cli(const std::string& arguments) const;
    /// Runs many commands, one a line, in one redis-cli.
    void pipe(const std::string& commands) const;

private:
    std::string m_dir, m_socket;
    bool m_persistent;
    int m_pid = -1;
};

}  // namespace crivana::test
