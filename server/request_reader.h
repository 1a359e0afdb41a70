#pragma once

#include "server/signal_request.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <string>

namespace crivana::server {

inline constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// The reading itself is the server's (a coroutine); what it decides at each step is here, so that the
// fuzz target drives the same decisions with the same parser and limits.

/// All that one connection's read may make the server hold: a request's header and body, and a little
/// of the next one when a client sends them back to back. The read buffer is made with this limit.
inline constexpr std::size_t kMaxRequestBytes = kHeaderLimit + kMaxBodyBytes + 4096;

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

/// What reading one request came to.
struct ReadOutcome {
    enum class Kind { request, closed, refused };
    Kind kind = Kind::request;
    unsigned status = 0;  // refused: the answer before the connection is closed
    std::string message;
};

inline bool isClosedRead(const boost::system::error_code& ec) {
    namespace beast = boost::beast;
    return ec == beast::http::error::end_of_stream || ec == beast::error::timeout ||
           ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset ||
           ec == boost::asio::error::operation_aborted;
}

inline ReadOutcome refusalFor(const boost::system::error_code& ec) {
    namespace http = boost::beast::http;
    using Kind = ReadOutcome::Kind;
    if (ec == http::error::body_limit)
        return {Kind::refused, 413, "body over 64 KiB"};
    if (ec == http::error::header_limit)
        return {Kind::refused, 431, "request header over 8 KiB"};
    if (ec == http::error::buffer_overflow)
        return {Kind::refused, 413, "request over the size limit"};
    return {Kind::refused, 400, "malformed HTTP request: " + ec.message()};
}

/// Sets the server's limits on a parser for one request.
inline void limitParser(RequestParser& parser) {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kMaxBodyBytes);
}

/// What a request comes to once its header was read (or failed to be): go on to its body (`request`),
/// or not.
inline ReadOutcome afterHeader(const boost::system::error_code& ec, const RequestParser& parser) {
    using Kind = ReadOutcome::Kind;
    if (isClosedRead(ec))
        return {Kind::closed};
    if (ec)
        return refusalFor(ec);
    // The stations send Content-Length. A chunked body's extensions and trailers are not counted by the
    // parser's limits, so no chunk is read at all.
    if (parser.chunked())
        return {Kind::refused, 411, "chunked requests are not accepted; send Content-Length"};
    return {Kind::request};
}

/// What a request comes to once its body was read (or failed to be).
inline ReadOutcome afterBody(const boost::system::error_code& ec) {
    if (isClosedRead(ec))
        return {ReadOutcome::Kind::closed};
    if (ec)
        return refusalFor(ec);
    return {ReadOutcome::Kind::request};
}

}  // namespace crivana::server
