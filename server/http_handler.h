#pragma once

#include "server/room_store.h"

#include <boost/beast/http.hpp>

#include <functional>
#include <string>

namespace crivana::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

/// The token out of a request target's query, URL-decoded; none when absent.
std::optional<std::string> tokenFromTarget(std::string_view target);
/// Compares in time that depends only on the lengths, so a wrong token reveals nothing of the right one.
bool tokensEqual(std::string_view given, std::string_view expected);

/// Answers the "/signal.php" endpoint: the reachability check and the room actions.
class HttpHandler {
public:
    using Log = std::function<void(const std::string&)>;

    HttpHandler(RoomStore& store, std::string token, Log log);

    awaitable<HttpResponse> handle(const HttpRequest& request, const std::string& address);
    /// The answer to a request that could not even be read (too large, malformed).
    HttpResponse reject(unsigned status, const std::string& message, unsigned version,
                        const std::string& address);

private:
    awaitable<Reply> dispatch(const HttpRequest& request, const std::string& address, std::string& action);
    HttpResponse respond(const Reply& reply, unsigned version, bool keepAlive) const;

    RoomStore& m_store;
    std::string m_token;
    Log m_log;
};

}  // namespace crivana::server
