// Feeds arbitrary bytes, as a client would send them on one connection, through the server's own
// request reading (Beast's parser with the server's limits): chunked framing, extensions, trailers,
// headers, pipelined requests. Nothing may make it hold more than its limit.
#include "server/request_reader.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace crivana::server;
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    asio::io_context io;
    beast::test::stream stream(io, std::string_view(reinterpret_cast<const char*>(data), size));
    stream.close_remote();  // the client has said everything
    // Small reads, as a slow client's, exercise the parser's resumption.
    stream.read_size(size > 0 ? 1 + data[0] % 97 : 1);
    beast::flat_buffer buffer(kMaxRequestBytes);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int requests = 0; requests < 16; ++requests) {
                RequestParser parser;
                const ReadOutcome read = co_await readRequest(stream, buffer, parser);
                if (buffer.size() > kMaxRequestBytes)
                    std::abort();
                if (read.kind != ReadOutcome::Kind::request)
                    co_return;
                if (parser.chunked() || parser.get().body().size() > kMaxBodyBytes)
                    std::abort();
                if (!parser.keep_alive())
                    co_return;
            }
        },
        asio::detached);
    io.run();
    return 0;
}
