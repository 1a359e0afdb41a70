#pragma once

#include "server/client_address.h"
#include "server/room_store.h"
#include "server/secrets.h"
#include "server/web_site.h"

#include <boost/beast/http.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace crivana::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

/// The token out of a request target's query, URL-decoded; none when absent.
std::optional<std::string> tokenFromTarget(std::string_view target);

/// One line per request, but past a few a second from one client a summary of that second instead, and
/// a line the same as one logged in the last 10 s only counted there: a flood must not grow the log as
/// fast as it comes.
class RequestLog {
public:
    static constexpr std::size_t kLinesPerSecond = 20;
    static constexpr std::chrono::seconds kRepeatHold{10};
    /// The status a failed TLS handshake is counted under.
    static constexpr unsigned kHandshakeFailed = 0;
    explicit RequestLog(std::function<void(const std::string&)>& log) : m_log(log) {}
    void line(const std::string& client, unsigned status, const std::string& text);

private:
    void flush();
    struct Counted {
        std::size_t lines = 0;
        std::size_t heldBack = 0;
        std::map<unsigned, std::size_t> byStatus;
    };
    std::function<void(const std::string&)>& m_log;
    std::chrono::steady_clock::time_point m_secondStarted;
    std::unordered_map<std::string, Counted> m_clients;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_logged;  // line: when
};

/// Answers the "/signal.php" endpoint (the reachability check and the room actions) and serves the
/// web station.
class HttpHandler {
public:
    using Log = std::function<void(const std::string&)>;

    /// Behind `trustedProxies` the client is read from X-Forwarded-For.
    HttpHandler(RoomStore& store, std::string token, Log log, std::vector<Cidr> trustedProxies = {});

    awaitable<HttpResponse> handle(const HttpRequest& request, const std::string& address,
                                   std::shared_ptr<ClientWatch> watch = {});
    const std::vector<Cidr>& trustedProxies() const { return m_trustedProxies; }
    /// Where connections count what they hold against the memory budget.
    RoomStore& store() { return m_store; }
    /// The answer to a request that could not even be read (too large, malformed).
    HttpResponse reject(unsigned status, const std::string& message, unsigned version,
                        const std::string& address);
    /// A line a client caused outside a request (a failed TLS handshake), under the same limits.
    void logFor(const std::string& address, unsigned status, const std::string& text) {
        m_requestLog.line(address, status, text);
    }

private:
    awaitable<Reply> dispatch(const HttpRequest& request, const std::string& client, std::string& action,
                              std::shared_ptr<ClientWatch> watch);
    HttpResponse respond(Reply reply, unsigned version, bool keepAlive) const;

    RoomStore& m_store;
    std::string m_token;
    Log m_log;
    std::vector<Cidr> m_trustedProxies;
    RequestLog m_requestLog;
    WebSite m_site;
};

}  // namespace crivana::server
