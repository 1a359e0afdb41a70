#pragma once

#include <string_view>
#include <vector>

namespace crivana::server {

/// One file of the web station, as built into the server.
struct WebFile {
    /// Its path under the station's folder ("app.js", "icons/icon.svg").
    std::string_view name;
    std::string_view contentType;
    std::string_view body;
    /// A quoted hash of `body`.
    std::string_view etag;
};

/// The web station's files, made at build time.
const std::vector<WebFile>& webFiles();
/// A hash over all of them: the folder under which they may be cached for good.
std::string_view webBuild();

}  // namespace crivana::server
