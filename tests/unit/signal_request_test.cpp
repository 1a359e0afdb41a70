/*
 * Feeds literal JSON bodies and URL targets to the parser and checks what comes back. A
 * well-formed body yields a request object, a bad one yields an error whose exact text the tests
 * compare, so rewording a message in the parser means changing the table here. Oversized bodies
 * are built from the parser's own limit constants, which keeps them just past the limit if a
 * constant moves. The token tests cover reading the query and comparing two tokens separately,
 * with no server involved.
 */
#include "server/signal_request.h"
#include "server/http_handler.h"

#include <gtest/gtest.h>

using namespace crivana;
using namespace crivana::server;

TEST(SignalRequest, ReadsEachAction) {
    // A fractional cursor is cut to a whole number, so 17.9 reads as 17, and the number 1 is
    // accepted as true for "wait".
    auto poll = parseSignalRequest(
        R"({"action":"poll","roomId":"123456","fromRole":"baby","fromPeerId":"abc123","since":17.9,"wait":1})");
    ASSERT_TRUE(poll.ok()) << poll.error().message;
    EXPECT_EQ(poll->action, Action::poll);
    EXPECT_EQ(poll->role, DeviceRole::baby);
    EXPECT_EQ(poll->since, 17);
    EXPECT_TRUE(poll->wait);

    auto send = parseSignalRequest(
        R"({"action":"send","roomId":"000001","fromRole":"parent","fromPeerId":"p","toPeerId":"b","message":{"type":"torch"}})");
    ASSERT_TRUE(send.ok()) << send.error().message;
    EXPECT_EQ(send->toPeerId, "b");
    EXPECT_EQ(send->message["type"], "torch");

    // A null "toPeerId" counts as none given, so the optional stays empty and parsing succeeds;
    // the number 5 in the same place is refused in the table below.
    auto hangup = parseSignalRequest(
        R"({"action":"hangup","roomId":"000001","fromRole":"parent","fromPeerId":"p","toPeerId":null})");
    ASSERT_TRUE(hangup.ok());
    EXPECT_FALSE(hangup->toPeerId.has_value());
}

TEST(SignalRequest, RefusesBadInput) {
    // Holds the three common fields without braces or a trailing comma, so each case adds its own
    // and can put "action" in front or leave it out.
    const std::string base = R"("roomId":"123456","fromRole":"parent","fromPeerId":"p1")";
    // Each entry pairs a body with the one message it must give. The "pad" text alone is
    // kMaxBodyBytes long, so the fields around it push the body over. The 20 brackets sit inside
    // the body and its "message", 22 levels against the 16 allowed.
    const std::pair<std::string, std::string> cases[] = {
        {"", "body is not JSON"},
        {"{", "body is not JSON"},
        {"[1,2]", "body is not a JSON object"},
        {R"("join")", "body is not a JSON object"},
        {"{" + base + "}", "missing \"action\""},
        {R"({"action":7,)" + base + "}", "\"action\" must be text"},
        {R"({"action":"dance",)" + base + "}", "unknown action"},
        {R"({"action":"join","roomId":"12345","fromRole":"parent","fromPeerId":"p1"})",
         "\"roomId\" must be 6 digits"},
        {R"({"action":"join","roomId":"12345a","fromRole":"parent","fromPeerId":"p1"})",
         "\"roomId\" must be 6 digits"},
        {R"({"action":"join","roomId":123456,"fromRole":"parent","fromPeerId":"p1"})",
         "\"roomId\" must be text"},
        {R"({"action":"join","roomId":"123456","fromRole":"grandma","fromPeerId":"p1"})",
         "\"fromRole\" must be \"baby\" or \"parent\""},
        {R"({"action":"join","roomId":"123456","fromRole":"parent"})", "missing \"fromPeerId\""},
        {R"({"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":""})",
         "\"fromPeerId\" is not a valid peer id"},
        {R"({"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":"a/b"})",
         "\"fromPeerId\" is not a valid peer id"},
        {R"({"action":"send",)" + base + R"(,"toPeerId":5,"message":{}})",
         "\"toPeerId\" is not a valid peer id"},
        {R"({"action":"send",)" + base + "}", "missing \"message\""},
        {R"({"action":"send",)" + base + R"(,"message":"hi"})", "\"message\" must be a JSON object"},
        {R"({"action":"poll",)" + base + R"(,"since":"3"})", "\"since\" must be a non-negative number"},
        {R"({"action":"poll",)" + base + R"(,"since":-1})", "\"since\" must be a non-negative number"},
        {R"({"action":"join",)" + base + R"(,"pad":")" + std::string(kMaxBodyBytes, 'x') + "\"}",
         "body too large"},
        {R"({"action":"send",)" + base + R"(,"message":{)" +
             [] {
                 std::string keys;
                 // The bound is inclusive on purpose: with a limit of 64 it writes k0 to k64,
                 // which is 65 keys and one too many.
                 for (int i = 0; i <= kMaxKeysPerObject; ++i)
                     keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
                 return keys;
             }() +
             "}}",
         "an object of the body has over 64 keys"},
        {R"({"action":"send",)" + base + R"(,"message":{"a":)" + std::string(20, '[') + std::string(20, ']') +
             "}}",
         "the body nests deeper than 16 levels"},
        {R"({"action":"send",)" + base + R"(,"message":{"a":[1)" +
             [] {
                 std::string ones;
                 // The array already opens with a 1, so kMaxValues more make it one value too long
                 // even before the other fields are counted.
                 for (std::size_t i = 0; i < kMaxValues; ++i)
                     ones += ",1";
                 return ones;
             }() +
             "]}}",
         "the body holds over 1024 values"},
    };
    for (const auto& [body, error] : cases) {
        // The trace names the failing case, cut to 80 characters because some bodies run to the
        // full size limit.
        SCOPED_TRACE(body.substr(0, 80));
        auto request = parseSignalRequest(body);
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error().message, error);
    }
}

TEST(SignalRequest, AManyKeyBodyIsRefusedBeforeItIsBuilt) {
    // 7,000 keys in one object: refused by counting, in linear time.
    std::string body =
        R"({"action":"send","roomId":"123456","fromRole":"parent","fromPeerId":"p1","message":{)";
    // The first key gets no leading comma; the two braces added after the loop close "message" and
    // then the body.
    for (int i = 0; i < 7000; ++i)
        body += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    body += "}}";
    auto request = parseSignalRequest(body);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, "an object of the body has over 64 keys");
    // A real offer passes.
    const std::string offer =
        R"({"action":"send","roomId":"123456","fromRole":"baby","fromPeerId":"b","toPeerId":"p",)"
        R"("message":{"type":"offer","payload":{"type":"offer","sdp":")" +
        std::string(6000, 'a') + R"("}}})";
    // Its 6,000 characters of sdp must fit under the size limit, and its nesting and key count
    // stay well inside the others.
    EXPECT_TRUE(parseSignalRequest(offer).ok());
}

TEST(SignalRequest, TokenInTheQuery) {
    EXPECT_EQ(tokenFromTarget("/signal.php?token=abc"), "abc");
    // The parameter need not come first, %62 is decoded to b, and a later name without a value
    // does no harm.
    EXPECT_EQ(tokenFromTarget("/signal.php?x=1&token=a%62c&y"), "abc");
    // A name without a value gives an empty string, while a query that lacks the name gives
    // nullopt, so callers can tell the two apart.
    EXPECT_EQ(tokenFromTarget("/signal.php?token"), "");
    // The whole name has to match; "tokens" merely starts with it.
    EXPECT_EQ(tokenFromTarget("/signal.php?tokens=abc"), std::nullopt);
    EXPECT_EQ(tokenFromTarget("/signal.php"), std::nullopt);
    EXPECT_TRUE(tokensEqual("abcdefgh1234", "abcdefgh1234"));
    EXPECT_FALSE(tokensEqual("abcdefgh1235", "abcdefgh1234"));
    EXPECT_FALSE(tokensEqual("abcdefgh123", "abcdefgh1234"));
    // Two empty tokens count as different although their text is equal, so the empty token read
    // from "?token" matches nothing.
    EXPECT_FALSE(tokensEqual("", ""));
}
