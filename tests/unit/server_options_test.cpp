/*
 * Runs parseServerOptions over a table of argument lists and checks that each is accepted or fails
 * with a message containing the expected text. Token files are written to the test temp directory
 * while the table is built, before the first parse. One accepted file is then parsed again to
 * check the token itself.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace crivana;
using namespace crivana::server;

namespace {

// Writing to a name again replaces the earlier file, so cases with different content need
// different names.
std::string tokenFile(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    // Binary mode keeps "\r\n" and NUL bytes exactly as given; the temporary stream closes at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace

TEST(ServerOptions, EveryValueIsCheckedAndSaysWhatIsWrong) {
    const std::string ok = tokenFile("token-ok", "stationstoken1\r\n");
    const struct {
        std::vector<std::string> args;
        const char* says;  // empty: accepted
    } cases[] = {
        {{"--token-file", ok}, ""},
        {{"--token", "abc", "--max-parents", "8", "--hold-ms", "20000", "--quiet"}, ""},
        {{"--token", "abc", "--frobnicate"}, "unknown option --frobnicate"},
        {{"--token", "abc", "--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--token", "abc", "--max-parents"}, "--max-parents needs a value"},
        {{"--token", "abc", "--max-parents", "0"}, "--max-parents takes a number from 1 to 64"},
        {{"--token", "abc", "--max-parents", "abc"}, "--max-parents takes a number from 1 to 64"},
        {{"--token", "abc", "--max-memory-mb", "99999999999999"}, "--max-memory-mb takes a number from 1 to"},
        {{"--token", "abc", "--hold-ms", "-5"}, "--hold-ms takes a number from 100 to"},
        {{"--token", "abc", "--tls-handshake-ms", "3000"}, ""},
        {{"--token", "abc", "--tls-handshake-ms", "100"},
         "--tls-handshake-ms takes a number from 500 to 60000"},
        {{"--token", "two words"}, "--token must be printable text"},
        {{"--token-file", tokenFile("token-nul", std::string("ab\0cd\n", 6))},
         "must hold one line of printable"},
        {{"--token-file", tokenFile("token-cr", "ab\rcd\n")}, "must hold one line of printable"},
        {{"--token-file", tokenFile("token-esc", "ab\x1b[2Jcd\n")}, "must hold one line of printable"},
        {{"--token-file", tokenFile("token-long", std::string(2 * 1024 * 1024, 'a'))},
         "must hold one line of printable"},
        {{"--token-file", tokenFile("token-empty", "\n")}, "must hold one line of printable"},
        {{"--token-file", ::testing::TempDir() + "no-such-token"}, "cannot read the token file"},
        {{"--max-parents", "8"}, "a token is required"},
    };
    for (const auto& c : cases) {
        auto parsed = parseServerOptions(c.args);
        std::string line;
        for (const auto& arg : c.args)
            line += arg.substr(0, 40) + " ";
        // Acceptance has to be handled first: searching for an empty text succeeds in every
        // message.
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(parsed.ok()) << line << ": " << (parsed ? "" : parsed.error().message);
            continue;
        }
        // Stops the whole test, since the next check reads an error that an accepted parse would
        // not have.
        ASSERT_FALSE(parsed.ok()) << line;
        EXPECT_NE(parsed.error().message.find(c.says), std::string::npos)
            << line << ": " << parsed.error().message;
    }
    // The file holds 16 bytes, "stationstoken1" plus "\r\n"; the token must come back as the 14
    // before the line ending.
    auto read = parseServerOptions({"--token-file", ok});
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->token, "stationstoken1");
}
