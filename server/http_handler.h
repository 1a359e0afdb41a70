#pragma once

#include "server/client_address.h"
#include "server/room_store.h"
#include "server/secrets.h"

#include <boost/beast/http.hpp>

#include <functional>
#include <string>

namespace crivana::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

/// The token out of a request target's query, URL-decoded; none when absent.
std::optional<std::string> tokenFromTarget(std::string_view target);

/// Answers the "/signal.php" endpoint: the reachability check and the room actions.
class HttpHandler {
public:
    using Log = std::function<void(const std::string&)>;

    /// Behind `trustedProxies` the client is read from X-Forwarded-For.
    HttpHandler(RoomStore& store, std::string token, Log log, std::vector<Cidr> trustedProxies = {});

    awaitable<HttpResponse> handle(const HttpRequest& request, const std::string& address,
                                   std::shared_ptr<ClientWatch> watch = {});
    const std::vector<Cidr>& trustedProxies() const { return m_trustedProxies; }
    /// The answer to a request that could not even be read (too large, malformed).
    HttpResponse reject(unsigned status, const std::string& message, unsigned version,
                        const std::string& address);

private:
    awaitable<Reply> dispatch(const HttpRequest& request, const std::string& client, std::string& action,
                              std::shared_ptr<ClientWatch> watch);
    HttpResponse respond(const Reply& reply, unsigned version, bool keepAlive) const;

    RoomStore& m_store;
    std::string m_token;
    Log m_log;
    std::vector<Cidr> m_trustedProxies;
};

}  // namespace crivana::server
