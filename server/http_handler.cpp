/*
 * Answers HTTP requests for the signalling endpoint and the web site, and logs them at a limited
 * rate. The handler first works out the client's address, then either lets the site answer or
 * passes the request through path, token, method and body checks to the room store. The store's
 * Reply becomes an HTTP response in one place, which rejected requests share. Log lines go through
 * RequestLog, which counts what it holds back and sums it up per client later.
 */
#include "server/http_handler.h"

#include <chrono>
#include <cstdio>

namespace crivana::server {

namespace {

constexpr std::string_view kPath = "/signal.php";

// Returns -1 for a character that is no hex digit, which urlDecode uses to recognise a broken
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes form style: "%41" gives 4 * 16 + 1 = 65, the letter A, and "+" gives a space, so a
// literal plus must arrive as "%2B". A broken or cut-off escape such as "%zz" or a final "%4" is
// kept as it stands.
std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The view points into the request and is valid only as long as that is.
std::string_view targetOf(const HttpRequest& request) {
    const auto target = request.target();
    return {target.data(), target.size()};
}

}  // namespace

// The first "token" parameter wins: "?a=1&token=x%2By" gives "x+y". A bare "token" without "="
// gives an empty string, while nullopt means that there is no such parameter.
std::optional<std::string> tokenFromTarget(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        // Without a further "&", `amp` is npos and the pair is all that remains. Splitting comes
        // before decoding, so an encoded "&" or "=" stays part of its value.
        std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (urlDecode(pair.substr(0, eq)) == "token") {
            return eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// The request log is built from m_log because `log` has been moved from by then; this needs m_log
// to be declared before m_requestLog in the class.
HttpHandler::HttpHandler(RoomStore& store, std::string token, Log log, std::vector<Cidr> trustedProxies)
    : m_store(store),
      m_token(std::move(token)),
      m_log(std::move(log)),
      m_trustedProxies(std::move(trustedProxies)),
      m_requestLog(m_log) {}

void RequestLog::line(const std::string& client, unsigned status, const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    // No timer runs here: a second ends when the first line after it arrives. The flush must come
    // before `counted` is taken, since it clears the map that the reference points into.
    if (now - m_secondStarted >= std::chrono::seconds(1)) {
        flush();
        m_secondStarted = now;
    }
    Counted& counted = m_clients[client];
    auto logged = m_logged.find(text);
    const bool repeat = logged != m_logged.end() && now - logged->second < kRepeatHold;
    // A repeat is held back without using up the client's allowance, because the counter is only
    // raised for texts that are not repeats.
    if (!repeat && ++counted.lines <= kLinesPerSecond) {
        m_log(text);
        // Set only when a line is really written, so held-back repeats do not prolong the hold and
        // a steady repeat shows up again once kRepeatHold has passed.
        m_logged[text] = now;
        return;
    }
    ++counted.heldBack;
    ++counted.byStatus[status];
}

// Writes one summary for each client with lines held back; five answers of 403 end in "(5 x 403)".
// A failed TLS handshake has no HTTP status, so kHandshakeFailed takes its place and is spelled
// out.
void RequestLog::flush() {
    for (const auto& [client, counted] : m_clients) {
        if (counted.heldBack == 0)
            continue;
        std::string statuses;
        for (const auto& [status, n] : counted.byStatus)
            statuses +=
                (statuses.empty() ? "" : ", ") + std::to_string(n) + " x " +
                (status == kHandshakeFailed ? std::string("failed TLS handshake") : std::to_string(status));
        m_log(client + " " + std::to_string(counted.heldBack) +
              " more requests in that second, not logged one by one (" + statuses + ")");
    }
    m_clients.clear();
    const auto now = std::chrono::steady_clock::now();
    // Entries this old no longer count as repeats in line(), so dropping them changes nothing but
    // the map's size.
    std::erase_if(m_logged, [&](const auto& entry) { return now - entry.second >= kRepeatHold; });
}

HttpResponse HttpHandler::respond(Reply reply, unsigned version, bool keepAlive) const {
    HttpResponse response{static_cast<http::status>(reply.status), version};
    response.set(http::field::server, "crivana-signal");
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    if (reply.retryAfterSeconds > 0)
        response.set(http::field::retry_after, std::to_string(reply.retryAfterSeconds));
    response.keep_alive(keepAlive);
    // Ready-made text takes precedence; the JSON body is serialised only when there is none.
    response.body() = reply.text.empty() ? reply.body.dump() : std::move(reply.text);
    // Must follow the body, whose size it puts into the Content-Length header.
    response.prepare_payload();
    return response;
}

// The checks run in order, so a caller without the right token gets 403 whatever the method or
// body. `action` keeps the caller's "-" until the request has passed them all.
awaitable<Reply> HttpHandler::dispatch(const HttpRequest& request, const std::string& client,
                                       std::string& action, std::shared_ptr<ClientWatch> watch) {
    if (pathOf(targetOf(request)) != kPath)
        co_return Reply::error(404, "not found");
    const auto token = tokenFromTarget(targetOf(request));
    if (!token || !tokensEqual(*token, m_token))
        co_return Reply::error(403, "forbidden");

    // With a valid token, a GET is answered without touching the room store.
    if (request.method() == http::verb::get)
        co_return Reply::ok();
    if (request.method() != http::verb::post)
        co_return Reply::error(405, "method not allowed");

    auto parsed = parseSignalRequest(std::string_view(request.body()));
    if (!parsed)
        co_return Reply::error(400, parsed.error().message);
    // A key in the header replaces whatever peerKey the parsed body left; without the header, that
    // value stays.
    if (auto key = request.find("X-Peer-Key"); key != request.end()) {
        const std::string_view text(key->value().data(), key->value().size());
        if (!isValidPeerKey(text))
            co_return Reply::error(400, "X-Peer-Key must be 16 to 128 letters, digits, '-' or '_'");
        parsed->peerKey = std::string(text);
    }
    action = std::string(name(parsed->action));
    // The store's limits count by this key, while the log keeps the full client address.
    const std::string limitedAs = limitKey(client);
    switch (parsed->action) {
        case Action::join:
            co_return co_await m_store.join(*parsed, limitedAs);
        case Action::poll:
            co_return co_await m_store.poll(*parsed, limitedAs, std::move(watch));
        case Action::send:
            co_return co_await m_store.send(*parsed, limitedAs);
        case Action::hangup:
            co_return co_await m_store.hangup(*parsed, limitedAs);
    }
    co_return Reply::error(400, "unknown action");
}

awaitable<HttpResponse> HttpHandler::handle(const HttpRequest& request, const std::string& address,
                                            std::shared_ptr<ClientWatch> watch) {
    const auto started = std::chrono::steady_clock::now();
    std::string forwardedFor;
    // The header may occur several times. The fields are joined in their order, "a, b" and "c" to
    // "a, b,c", because clientAddress picks its entry from the right.
    for (auto [it, end] = request.equal_range("X-Forwarded-For"); it != end; ++it) {
        if (!forwardedFor.empty())
            forwardedFor += ',';
        forwardedFor.append(it->value().data(), it->value().size());
    }
    const std::string client = clientAddress(address, forwardedFor, m_trustedProxies);
    // Site pages are answered before the token is looked at. Their log line carries no duration,
    // so the same page fetched again by the same client counts as a repeat.
    if (const std::string_view path = pathOf(targetOf(request)); WebSite::owns(path)) {
        HttpResponse page = m_site.respond(request);
        m_requestLog.line(client, page.result_int(),
                          client + " " +
                              std::string(request.method_string().data(), request.method_string().size()) +
                              " " + std::string(path) + " - " + std::to_string(page.result_int()));
        co_return page;
    }
    std::string action = "-";
    Reply reply;
    // The catch block only sets the reply, as C++ allows no co_await there; logging and answering
    // then go on as for other replies.
    try {
        reply = co_await dispatch(request, client, action, std::move(watch));
    } catch (const std::bad_alloc&) {
        // Out of memory is one request's failure, not the end of every family's alerts.
        reply = Reply::error(503, "the server is busy, try again later", 5);
    }
    // Includes the time the request spent suspended in the store, not just computing.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    char line[64];
    std::snprintf(line, sizeof line, " %u %.1fms", reply.status, ms);
    // The query holds the token: only the path is logged.
    m_requestLog.line(client, reply.status,
                      client + " " +
                          std::string(request.method_string().data(), request.method_string().size()) + " " +
                          std::string(pathOf(targetOf(request))) + " " + action + line);
    HttpResponse response = respond(std::move(reply), request.version(), request.keep_alive());
    if (watch)
        watch->answerCharge = m_store.charge(response.body().size());
    co_return response;
}

// For requests that never reach handle(): the three dashes stand where method, path and action
// would be, and the response asks for the connection to be closed. The address is logged as given,
// without looking at forwarding headers.
HttpResponse HttpHandler::reject(unsigned status, const std::string& message, unsigned version,
                                 const std::string& address) {
    m_requestLog.line(address, status, address + " - - - " + std::to_string(status) + " " + message);
    return respond(Reply::error(status, message), version, false);
}

}  // namespace crivana::server
