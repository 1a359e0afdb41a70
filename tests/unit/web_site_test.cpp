/*
 * Checks the web pages served under /station/: status codes, caching, security headers and what
 * the log keeps of a request. Most tests build a request in memory and hand it straight to the
 * site object, so no socket is involved; the last one sends real HTTP over loopback to a running
 * server. Addresses that contain the current build are composed at run time, so the tests hold for
 * whatever build is compiled in. Each test makes its own site or server, and nothing is shared
 * between them.
 */
#include "server/web_site.h"
#include "support/signal_server_thread.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace crivana;
using namespace crivana::server;
namespace beast = boost::beast;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Answers without a network. An empty `ifNoneMatch` leaves the header out altogether instead of
// sending it empty, so the default is a plain first request.
Response ask(const WebSite& site, const std::string& target, http::verb verb = http::verb::get,
             const std::string& ifNoneMatch = {}) {
    Request request{verb, target, 11};
    if (!ifNoneMatch.empty())
        request.set(http::field::if_none_match, ifNoneMatch);
    return site.respond(request);
}

// A template because callers pass either a Beast field constant or a header name as text. A header
// that is absent reads as an empty string, so a missing one shows up as a failed comparison. The
// result is a copy and may outlive the response.
template <class Field>
std::string header(const Response& response, Field field) {
    return std::string(response[field]);
}

// Files at these addresses are expected to be cacheable for a year (31536000 s = 365 days) and
// immutable, which works only because the build is part of the address.
std::string under(const std::string& name) {
    return "/station/" + std::string(webBuild()) + "/" + name;
}

}  // namespace

TEST(WebSite, EachFileHasItsTypeAndTheCachingItsAddressAllows) {
    const WebSite site;
    struct Case {
        std::string target;
        unsigned status;
        std::string type;  // leading part
        std::string cache;
    };
    const std::vector<Case> cases{
        {"/station/", 200, "text/html; charset=utf-8", "no-cache"},
        {"/station/?lang=sk", 200, "text/html; charset=utf-8", "no-cache"},
        {under("app.js"), 200, "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
        {under("style.css"), 200, "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
        {under("icons/icon.svg"), 200, "image/svg+xml", "public, max-age=31536000, immutable"},
        {"/station/sw.js", 200, "text/javascript; charset=utf-8", "no-cache"},
        {"/station/manifest.webmanifest", 200, "application/manifest+json; charset=utf-8", "no-cache"},
        // A page of an older build asks for files that are no more: never another file in their place.
        {"/station/0123456789ab/app.js", 404, "text/plain; charset=utf-8", "no-store"},
        {"/station/app.js", 404, "text/plain; charset=utf-8", "no-store"},
        {"/station/" + std::string(webBuild()) + "/../sw.js", 404, "text/plain; charset=utf-8", "no-store"},
        {"/station/index.html", 404, "text/plain; charset=utf-8", "no-store"},
        {"/station", 301, "text/plain; charset=utf-8", "no-store"},
    };
    // The header checks below run for the 404 and 301 rows as well as for the pages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Response response = ask(site, c.target);
        EXPECT_EQ(response.result_int(), c.status);
        EXPECT_EQ(header(response, http::field::content_type), c.type);
        EXPECT_EQ(header(response, http::field::cache_control), c.cache);
        // Every answer, "not found" too, keeps the browser from running or sniffing anything else.
        EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
        const std::string policy = header(response, "Content-Security-Policy");
        // The semicolon is part of the match: it shows that nothing follows 'self', so one more
        // allowed source in the directive fails here.
        EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
        EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos) << policy;
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
        // One word covers 'unsafe-inline' and 'unsafe-eval' in every directive; "http" below
        // likewise covers http: and https: sources.
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("http"), std::string::npos) << policy;
    }
    EXPECT_EQ(header(ask(site, "/station"), http::field::location), "/station/");
}

TEST(WebSite, AKnownCopyIsNotSentAgainAndOnlyReadsAreServed) {
    const WebSite site;
    const Response first = ask(site, under("app.js"));
    const std::string etag = header(first, http::field::etag);
    // Must stop the test: with an empty tag `ask` would send no If-None-Match, and the 304 check
    // would be asking for something else.
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(ask(site, under("app.js"), http::verb::get, etag).result_int(), 304);
    // The inner quotes belong to the value, as HTTP entity tags are quoted strings.
    EXPECT_EQ(ask(site, under("app.js"), http::verb::get, "\"other\"").result_int(), 200);
    const Response head = ask(site, under("app.js"), http::verb::head);
    EXPECT_EQ(head.result_int(), 200);
    EXPECT_TRUE(head.body().empty());
    // HEAD announces the length that GET would send, though its own body is empty.
    EXPECT_EQ(header(head, http::field::content_length), std::to_string(first.body().size()));
    const Response post = ask(site, "/station/", http::verb::post);
    EXPECT_EQ(post.result_int(), 405);
    EXPECT_EQ(header(post, http::field::allow), "GET, HEAD");
}

TEST(WebSite, ThePageHasNoInlineScriptAndEverythingItNamesIsServed) {
    const WebSite site;
    const std::string page = ask(site, "/station/").body();
    EXPECT_EQ(page.find("@BUILD@"), std::string::npos);
    // Only scripts with a source: an inline one would be refused by the policy anyway.
    const std::regex script("<script([^>]*)>([^<]*)</script>");
    int scripts = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator();
         ++it) {
        ++scripts;
        // Group 1 holds the tag's attributes, group 2 the text between the tags.
        EXPECT_NE((*it)[1].str().find("src=\"/station/"), std::string::npos) << (*it)[0];
        EXPECT_TRUE((*it)[2].str().empty()) << (*it)[0];
    }
    // Also keeps the loop from passing because the pattern matched nothing.
    EXPECT_EQ(scripts, 1);
    const std::regex named("(?:src|href)=\"(/station/[^\"]*)\"");
    std::set<std::string> targets;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), named); it != std::sregex_iterator(); ++it)
        targets.insert((*it)[1]);
    // A lower bound, so that the loop below cannot pass on an empty set. The set asks for an
    // address named twice only once.
    EXPECT_GE(targets.size(), 3u);
    for (const std::string& target : targets)
        EXPECT_EQ(ask(site, target).result_int(), 200) << target;
    // Each file of the station is its own, with a type the browser takes as it is.
    for (const WebFile& file : webFiles()) {
        EXPECT_FALSE(file.contentType.empty()) << file.name;
        EXPECT_GT(file.body.size(), 0u) << file.name;
    }
}

TEST(WebSite, TheServerServesThePageWithoutTheTokenAndLogsOnlyThePath) {
    test::SignalServerThread server;
    // Never run: the connect, write and read below are blocking calls.
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port()));
    Request request{http::verb::get, "/station/?from=link", 11};
    // HTTP/1.1 requires Host. It is the only header set here, so the page has to come without any
    // credentials.
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    Response response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_NE(response.body().find("<main id=\"app\""), std::string::npos);
    bool logged = false;
    for (const std::string& line : server.logLines()) {
        // One matching line is enough, while the query must be absent from each line:
        // "/station/?from=link" has to be logged as "/station/".
        logged = logged || line.find("GET /station/ - 200") != std::string::npos;
        EXPECT_EQ(line.find("from=link"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged);
}
