/*
 * Runs redis-server as a child process that listens only on a Unix socket in a fresh temporary
 * folder. The constructor makes the folder and starts the child; the destructor stops it before
 * deleting the folder. `m_pid` is above zero while there is a child to signal and reap, so
 * repeated starts or stops do nothing.
 */
#include "support/redis_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace crivana::test {

RedisServer::RedisServer(bool persistent) : m_persistent(persistent) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/crivana-redis-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary folder for redis-server");
    m_dir = pattern;
    m_socket = m_dir + "/redis.sock";
    start();
}

RedisServer::~RedisServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void RedisServer::start() {
    if (m_pid > 0)
        return;
    // Everything the child needs is made before the fork: a threaded parent's child may not allocate.
    const std::string log = m_dir + "/redis.log";
    m_pid = fork();
    if (m_pid == 0) {
        execlp("redis-server", "redis-server", "--port", "0", "--unixsocket", m_socket.c_str(),
               "--unixsocketperm", "700", "--save", "", "--appendonly", m_persistent ? "yes" : "no", "--dir",
               m_dir.c_str(), "--logfile", log.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and output buffers inherited
        // from the parent.
        _exit(127);
    }
    // Up to 500 rounds of 10 ms, about 5 s. The socket file appearing counts as started.
    for (int i = 0; i < 500; ++i) {
        struct stat info {};
        if (stat(m_socket.c_str(), &info) == 0)
            return;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("redis-server did not start (is it installed?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("redis-server did not open its socket");
}

void RedisServer::stop(bool graceful) {
    if (m_pid <= 0)
        return;
    // SIGTERM stays pending while the process is frozen, and the wait below would block, so thaw
    // it before a graceful stop. SIGKILL ends a frozen process too.
    kill(m_pid, graceful ? SIGTERM : SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    // A killed server leaves its socket file behind, which the next start would take for a running
    // server.
    unlink(m_socket.c_str());
}

void RedisServer::freeze(bool frozen) {
    if (m_pid > 0)
        kill(m_pid, frozen ? SIGSTOP : SIGCONT);
}

// The arguments go through a shell as they are, so the caller quotes them.
std::string RedisServer::cli(const std::string& arguments) const {
    const std::string command = "redis-cli -s '" + m_socket + "' " + arguments;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe))
            out += buffer.data();
        pclose(pipe);
    }
    return out;
}

void RedisServer::pipe(const std::string& commands) const {
    const std::string command = "redis-cli -s '" + m_socket + "' >/dev/null";
    if (FILE* in = popen(command.c_str(), "w")) {
        std::fwrite(commands.data(), 1, commands.size(), in);
        pclose(in);
    }
}

}  // namespace crivana::test
