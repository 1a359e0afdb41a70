/*
 * Turns the command line into a ServerOptions, or into the first error met. The loop takes the
 * flags in order: --quiet stands alone, and any other known flag takes the argument after it as
 * its value. Counts are checked against one table of ranges by one helper, and the other values
 * are handled in their own branches. What rests on several flags together (the per-client memory
 * share, the need for a token, the TLS pair) is settled after the loop, so it does not matter
 * which flag came first.
 */
#include "server/server_options.h"

#include "server/redis_connection.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace crivana::server {

const char* const kUsage =
    "usage: crivana-signal --listen HOST:PORT (--token TOKEN | --token-file FILE)\n"
    "                      [--tls-cert FILE --tls-key FILE] [--max-parents N] [--max-queue N]\n"
    "                      [--joins-per-minute N] [--misses-per-minute N] [--hold-ms MS]\n"
    "                      [--peer-timeout-ms MS] [--trusted-proxy CIDR[,CIDR]] [--max-memory-mb N]\n"
    "                      [--max-client-memory-mb N] [--sends-per-second N] [--max-connections-per-client "
    "N]\n"
    "                      [--tls-handshake-ms MS] [--redis unix:///run/redis/redis.sock|tcp://HOST:PORT]\n"
    "                      [--quiet]\n";

namespace {

// The options that take a count, and the range each makes sense in: a value past it would overflow a
// budget or a timer, or make the server useless.
struct Range {
    const char* flag;
    // Both ends are allowed values.
    long long min, max;
};
// A flag listed here also needs its own branch in parseServerOptions, or it ends there as an
// unknown option.
constexpr Range kRanges[] = {
    {"--max-parents", 1, 64},
    {"--max-queue", 1, 65'536},
    {"--joins-per-minute", 1, 1'000'000},
    {"--misses-per-minute", 1, 10'000'000},
    {"--max-memory-mb", 1, 1'048'576},
    {"--max-client-memory-mb", 1, 1'048'576},
    {"--sends-per-second", 1, 10'000},
    {"--max-connections-per-client", 1, 1'000'000},
    {"--hold-ms", 100, 120'000},
    {"--peer-timeout-ms", 1'000, 3'600'000},
    {"--tls-handshake-ms", 500, 60'000},
};

// These have no range, so their branches must not call the count helper, which reads the range
// without checking for null.
constexpr const char* kTakesValue[] = {"--listen",   "--redis",   "--token",        "--token-file",
                                       "--tls-cert", "--tls-key", "--trusted-proxy"};

// What the stations send in a query: visible ASCII, no spaces, of a sane length.
bool printableToken(const std::string& token) {
    // Bytes past ASCII fail whether char is signed or not: they are either negative, so below the
    // space, or above 0x7f.
    return !token.empty() && token.size() <= 256 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::optional<long long> number(const std::string& text) {
    long long value = 0;
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and is
    // refused because the end was not reached. Empty text and a value too big for long long come
    // back as an error code.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

Result<ServerOptions> parseServerOptions(const std::vector<std::string>& args) {
    ServerOptions options;
    bool haveToken = false;
    // Stays empty unless its flag is given, so that the share can follow the final
    // --max-memory-mb: with 512 MB in all and no share named, one client gets 32 MB.
    std::optional<std::size_t> clientShare;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--quiet") {
            options.quiet = true;
            continue;
        }
        // Stays null for a flag that takes text.
        const Range* range = nullptr;
        for (const Range& r : kRanges)
            if (flag == r.flag)
                range = &r;
        if (!range &&
            std::find(std::begin(kTakesValue), std::end(kTakesValue), flag) == std::end(kTakesValue))
            return Error{"unknown option " + flag};
        if (i + 1 >= args.size())
            return Error{flag + " needs a value"};
        // Steps over the value too, so the next round starts at the next flag.
        const std::string& value = args[++i];

        // Only for a flag found in kRanges. The range is checked before the cast, and on an error
        // the target keeps what it had.
        auto count = [&](auto& target) -> std::optional<Error> {
            auto n = number(value);
            if (!n || *n < range->min || *n > range->max)
                return Error{flag + " takes a number from " + std::to_string(range->min) + " to " +
                             std::to_string(range->max)};
            target = static_cast<std::remove_reference_t<decltype(target)>>(*n);
            return std::nullopt;
        };
        std::optional<Error> error;
        if (flag == "--listen") {
            // The last colon splits off the port, since an IPv6 host has colons of its own:
            // "[::1]:8080" gives port 8080 and, once the brackets are taken off below, the host
            // "::1".
            const auto colon = value.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : number(value.substr(colon + 1));
            if (!port || *port > 65535)
                return Error{"--listen needs HOST:PORT"};
            options.host = value.substr(0, colon);
            if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
                options.host = options.host.substr(1, options.host.size() - 2);
            }
            options.port = static_cast<unsigned short>(*port);
        } else if (flag == "--redis") {
            // Parsed here only so that a bad address stops the start; the options keep the text.
            if (auto address = parseRedisAddress(value); !address)
                return address.error();
            options.redis = value;
        } else if (flag == "--token") {
            options.token = value;
            if (!printableToken(options.token))
                return Error{"--token must be printable text without spaces, at most 256 characters"};
            haveToken = true;
        } else if (flag == "--token-file") {
            std::ifstream file(value);
            if (!file)
                return Error{"cannot read the token file " + value};
            // One line; a file that is not a token (a key, a binary) is refused, not read whole.
            std::string head(4096, '\0');
            file.read(head.data(), std::streamsize(head.size()));
            // A file shorter than the buffer is the usual case: the read then ends at end of file,
            // and gcount says how much of the buffer is real.
            head.resize(std::size_t(file.gcount()));
            const auto end = head.find('\n');
            options.token = head.substr(0, end);
            // Lets a file with Windows line ends work: "abc\r\n" is cut at the newline, and then
            // the '\r' goes.
            while (!options.token.empty() && (options.token.back() == '\r' || options.token.back() == ' ')) {
                options.token.pop_back();
            }
            // Without a newline, only having reached the end of the file shows that the line was
            // seen whole; a read that filled all 4096 bytes does not show it.
            const bool oneLine = end != std::string::npos || file.eof();
            if (!oneLine || !printableToken(options.token))
                return Error{"the token file " + value +
                             " must hold one line of printable text without spaces, at most 256 characters"};
            haveToken = true;
        } else if (flag == "--tls-cert") {
            options.tlsCert = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--max-parents") {
            error = count(options.limits.maxParentsPerRoom);
        } else if (flag == "--max-queue") {
            error = count(options.limits.maxQueuedPerPeer);
        } else if (flag == "--joins-per-minute") {
            error = count(options.limits.joinsPerMinute);
        } else if (flag == "--misses-per-minute") {
            error = count(options.limits.missesPerMinute);
        } else if (flag == "--max-memory-mb") {
            std::size_t mb = 0;
            error = count(mb);
            // When count fails, mb is still 0 and so is the limit, but the check after the
            // branches returns the error and these options are dropped.
            options.limits.maxMemoryBytes = mb * 1024 * 1024;
        } else if (flag == "--max-client-memory-mb") {
            std::size_t mb = 0;
            error = count(mb);
            clientShare = mb * 1024 * 1024;
        } else if (flag == "--sends-per-second") {
            std::size_t rate = 0;
            error = count(rate);
            options.limits.sendsPerSecond = double(rate);
            // The burst grows to four seconds' worth of sends and never shrinks: a rate of 100
            // makes it 400, while a rate of 10 leaves the default of 200.
            options.limits.sendBurst = std::max(options.limits.sendBurst, double(rate) * 4);
        } else if (flag == "--max-connections-per-client") {
            error = count(options.maxConnectionsPerClient);
        } else if (flag == "--trusted-proxy") {
            auto networks = parseCidrs(value);
            if (!networks)
                return Error{"--trusted-proxy: " + networks.error().message};
            // Adds to the list, so the flag may be repeated as well as given several networks at
            // once.
            options.trustedProxies.insert(options.trustedProxies.end(), networks->begin(), networks->end());
        } else if (flag == "--hold-ms") {
            long long ms = 0;
            error = count(ms);
            options.limits.pollHold = std::chrono::milliseconds(ms);
        } else if (flag == "--peer-timeout-ms") {
            long long ms = 0;
            error = count(ms);
            options.limits.peerTimeout = std::chrono::milliseconds(ms);
        } else if (flag == "--tls-handshake-ms") {
            long long ms = 0;
            error = count(ms);
            options.tlsHandshakeTimeout = std::chrono::milliseconds(ms);
        } else {
            // Reached only by a flag that is in one of the tables above but has no branch here.
            return Error{"unknown option " + flag};
        }
        // The one place where a failed count ends the parsing; the other branches return their
        // errors themselves.
        if (error)
            return *error;
    }
    // One address's share: a sixteenth of the whole unless told.
    options.limits.maxMemoryBytesPerClient = clientShare.value_or(options.limits.maxMemoryBytes / 16);
    if (!haveToken || options.token.empty())
        return Error{"a token is required (--token or --token-file)"};
    // Both or neither: a certificate without its key, or a key without its certificate, is refused
    // at the start.
    if (options.tlsCert.has_value() != options.tlsKey.has_value()) {
        return Error{"--tls-cert and --tls-key go together"};
    }
    return options;
}

}  // namespace crivana::server
