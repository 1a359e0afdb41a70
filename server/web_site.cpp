/*
 * Answers GET and HEAD requests for the web station from a table of full paths, filled once by the
 * constructor. respond() sets the shared security headers first, so errors and redirects carry
 * them too, then goes by method, bare root, table lookup and cached copy before it sends a body.
 * The table points into the vector it was given, so that vector must outlive the site and keep its
 * elements in place.
 */
#include "server/web_site.h"

namespace crivana::server {

namespace {

// No inline script or style, nothing from another origin: a page that holds the family's token and
// the camera must not run what a stranger manages to put into it.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; font-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The page's own addresses: asked for again each time, so a new build is found at once.
bool fixedAddress(std::string_view name) {
    return name == "index.html" || name == "sw.js" || name == "manifest.webmanifest";
}

boost::beast::string_view beastText(std::string_view text) {
    return {text.data(), text.size()};
}

}  // namespace

WebSite::WebSite(const std::vector<WebFile>& files, std::string_view build) {
    const std::string root(kRoot);
    for (const WebFile& file : files) {
        // index.html takes the folder's own address, "/station/", and has no entry under its name.
        // With build "abc", app.js is found at "/station/abc/app.js", so another build name moves
        // it to a new address.
        if (fixedAddress(file.name))
            m_paths[root + "/" + std::string(file.name == "index.html" ? "" : file.name)] = {&file, false};
        else
            m_paths[root + "/" + std::string(build) + "/" + std::string(file.name)] = {&file, true};
    }
}

WebSite::WebSite() : WebSite(webFiles(), webBuild()) {}

bool WebSite::owns(std::string_view path) {
    // The character after the root must be a slash: "/station/x" is the site's, "/stationery" is
    // not.
    return path == kRoot ||
           (path.size() > kRoot.size() && path.substr(0, kRoot.size()) == kRoot && path[kRoot.size()] == '/');
}

http::response<http::string_body> WebSite::respond(const http::request<http::string_body>& request) const {
    const std::string_view target(request.target().data(), request.target().size());
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::server, "crivana-signal");
    response.set("Content-Security-Policy", beastText(kPolicy));
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Permissions-Policy", "camera=(self), microphone=(self), geolocation=()");
    response.keep_alive(request.keep_alive());
    // Works on the response by reference, so a header set just before the call, such as Allow or
    // Location, goes out with it.
    auto plain = [&](http::status status, std::string_view text) {
        response.result(status);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.body() = std::string(text);
        response.prepare_payload();
        return response;
    };
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        response.set(http::field::allow, "GET, HEAD");
        return plain(http::status::method_not_allowed, "method not allowed\n");
    }
    // Without the final slash a browser would resolve a relative "app.js" to "/app.js", outside
    // the site.
    if (path == kRoot) {
        response.set(http::field::location, std::string(kRoot) + "/");
        return plain(http::status::moved_permanently, "see /station/\n");
    }
    const auto found = m_paths.find(path);
    if (found == m_paths.end())
        return plain(http::status::not_found, "not found\n");
    const WebFile& file = *found->second.file;
    response.set(http::field::content_type, beastText(file.contentType));
    response.set(http::field::etag, beastText(file.etag));
    response.set(http::field::cache_control,
                 found->second.immutable ? "public, max-age=31536000, immutable" : "no-cache");
    // A missing header reads as empty text, which never equals a quoted hash, so the file is sent
    // in full.
    if (std::string_view(request[http::field::if_none_match].data(),
                         request[http::field::if_none_match].size()) == file.etag) {
        response.result(http::status::not_modified);
        response.content_length(boost::none);
        return response;
    }
    if (request.method() == http::verb::head) {
        // The length is the file's, though no body follows; prepare_payload() would count the
        // empty body and say 0.
        response.content_length(file.body.size());
        return response;
    }
    response.body() = std::string(file.body);
    response.prepare_payload();
    return response;
}

}  // namespace crivana::server
