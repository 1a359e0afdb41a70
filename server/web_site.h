#pragma once

#include "server/web_files.h"

#include <boost/beast/http.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace crivana::server {

namespace http = boost::beast::http;

/// The web station under "/station/": the page, its service worker and manifest at fixed addresses
/// (asked for again each time), and everything else under the build's folder, cached for good.
class WebSite {
public:
    static constexpr std::string_view kRoot = "/station";

    WebSite(const std::vector<WebFile>& files, std::string_view build);
    /// The built-in files.
    WebSite();

    /// Whether a path is the site's (the answer may still be "not found").
    static bool owns(std::string_view path);
    /// The answer to a request for one of the site's paths.
    http::response<http::string_body> respond(const http::request<http::string_body>& request) const;

private:
    struct Entry {
        const WebFile* file;
        bool immutable;
    };
    std::map<std::string, Entry, std::less<>> m_paths;
};

}  // namespace crivana::server
