// Feeds arbitrary bytes, as a client would send them on one connection, through the server's own
// request reading (Beast's parser with the server's limits and the server's decisions after the header
// and the body): chunked framing, extensions, trailers, headers, pipelined requests. Nothing may make it
// hold more than its limit, and no chunked or oversized body gets through.
#include "server/request_reader.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace crivana::server;
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    beast::test::stream stream(io, beast::string_view(reinterpret_cast<const char*>(data), size));
    stream.close_remote();  // the client has said everything
    // Small reads, as a slow client's, exercise the parser's resumption.
    stream.read_size(size > 0 ? 1 + data[0] % 97 : 1);
    beast::flat_buffer buffer(kMaxRequestBytes);
    for (int requests = 0; requests < 16; ++requests) {
        RequestParser parser;
        limitParser(parser);
        boost::system::error_code ec;
        http::read_header(stream, buffer, parser, ec);
        if (buffer.size() > kMaxRequestBytes)
            std::abort();
        if (afterHeader(ec, parser).kind != ReadOutcome::Kind::request)
            return 0;
        http::read(stream, buffer, parser, ec);
        if (buffer.size() > kMaxRequestBytes)
            std::abort();
        if (afterBody(ec).kind != ReadOutcome::Kind::request)
            return 0;
        if (parser.chunked() || parser.get().body().size() > kMaxBodyBytes)
            std::abort();
        if (!parser.keep_alive())
            return 0;
    }
    return 0;
}
