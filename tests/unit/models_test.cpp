/*
 * Pins down how the model types read and write the names and messages that pass between stations
 * and server. Many tests run a table of inputs against expected results. Decoding is forgiving:
 * unknown names, missing fields and nulls lead to a default or an empty value, while an envelope
 * field of the wrong type is refused. Encoding is exact and compared as dumped text, so key order
 * counts. The message table test ties each type to its position, so adding or moving one calls for
 * a change here as well.
 */
#include "models/baby_display_mode.h"
#include "models/device_role.h"
#include "models/enum_names.h"
#include "models/monitor_status.h"
#include "models/recording_error.h"
#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "models/signaling_message.h"
#include "models/video_quality.h"

#include <gtest/gtest.h>

using namespace crivana;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

}  // namespace

TEST(SignalingMessage, EncodesOnlySetFieldsInWireOrder) {
    // roomId is written even when empty; the optional fields that are not set leave no key at all.
    SignalingMessage bare{PeerSignalType::torch};
    EXPECT_EQ(bare.toJson().dump(), R"({"type":"torch","roomId":""})");

    // Filled by position, so the order of the struct's fields matters: after the type and room
    // come the sender's role, the two peer ids, the payload and the text.
    SignalingMessage full{PeerSignalType::ice,
                          "123456",
                          "parent",
                          "p1",
                          "b1",
                          parse(R"({"candidate":"c","sdpMid":null,"sdpMLineIndex":0})"),
                          "hi"};
    // The null inside the payload stays: unset fields are left out of the envelope only, and the
    // payload goes through as it is.
    EXPECT_EQ(full.toJson().dump(),
              R"({"type":"ice","roomId":"123456","fromRole":"parent","fromPeerId":"p1","toPeerId":"b1",)"
              R"("payload":{"candidate":"c","sdpMid":null,"sdpMLineIndex":0},"text":"hi"})");
}

TEST(SignalingMessage, DecodesLeniently) {
    struct Case {
        const char* json;
        PeerSignalType type;
        const char* roomId;
        bool hasPayload;
    };
    // Null counts as missing, and a payload that is not an object is dropped while the message
    // itself is kept: the one with [1,2] is still a ready message, only without a payload.
    const Case cases[] = {
        {R"({})", PeerSignalType::unknown, "", false},
        {R"({"type":"nope","roomId":"1"})", PeerSignalType::unknown, "1", false},
        {R"({"type":7})", PeerSignalType::unknown, "", false},
        {R"({"type":"ready","roomId":null,"payload":[1,2]})", PeerSignalType::ready, "", false},
        {R"({"type":"ready","payload":"text"})", PeerSignalType::ready, "", false},
        {R"({"type":"recordingParentLocal","payload":{"a":1}})", PeerSignalType::recordingParentLocal, "",
         true},
        {R"({"type":"hangup","fromPeerId":null,"text":null})", PeerSignalType::hangup, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto message = SignalingMessage::fromJson(parse(c.json));
        ASSERT_TRUE(message.ok());
        EXPECT_EQ(message->type, c.type);
        EXPECT_EQ(message->roomId, c.roomId);
        EXPECT_EQ(message->payload.has_value(), c.hasPayload);
        EXPECT_FALSE(message->fromPeerId.has_value());
    }
}

TEST(SignalingMessage, RoundTripKeepsRoomAndIntegerKinds) {
    auto message =
        SignalingMessage::fromJson(parse(R"({"type":"ice","payload":{"sdpMLineIndex":1,"x":1.5}})"));
    ASSERT_TRUE(message.ok());
    // The decoded message had no roomId, and encoding writes it as an empty text. The index stays
    // 1 and does not become 1.0.
    EXPECT_EQ(message->toJson().dump(),
              R"({"type":"ice","roomId":"","payload":{"sdpMLineIndex":1,"x":1.5}})");
    EXPECT_TRUE(message->payloadValue("sdpMLineIndex")->is_number_integer());
    EXPECT_TRUE(message->payloadValue("x")->is_number_float());
}

TEST(SignalingMessage, NonTextEnvelopeFieldIsMalformed) {
    for (const char* key : {"roomId", "fromRole", "fromPeerId", "toPeerId", "text"}) {
        SCOPED_TRACE(key);
        // Starts from a good message each time, so the one field set to 42 is the only cause of
        // the refusal.
        Json json = parse(R"({"type":"offer"})");
        json[key] = 42;
        EXPECT_FALSE(SignalingMessage::fromJson(json).ok());
    }
    EXPECT_FALSE(SignalingMessage::fromJson(parse("[1]")).ok());
}

// Text is trimmed and read without regard to case, so "TRUE " is true, but the only spellings
// accepted here are true and 1; yes is not. As a number, the integer 1 counts and 1.0 does not.
TEST(LenientValues, Booleans) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},      {"1", true},      {R"("TRUE ")", true}, {R"(" 1")", true}, {"2", false},
        {R"("yes")", false}, {"false", false}, {"1.0", false},       {"null", false},   {R"("0")", false},
    };
    for (auto [json, expected] : cases) {
        SCOPED_TRACE(json);
        Json value = parse(json);
        EXPECT_EQ(lenientBool(&value), expected);
    }
    // A null pointer, given when there is no value to read, counts as false.
    EXPECT_FALSE(lenientBool(nullptr));
}

// Fractions are cut towards zero, so -17.9 gives -17, but only for JSON numbers: the text 4.2 is
// refused outright. 1e300 and 18446744073709551615, which is 2^64 - 1, lie beyond the signed
// 64-bit range and give nothing instead of wrapping round.
TEST(LenientValues, Integers) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"17", 17},
        {"17.9", 17},
        {"-17.9", -17},
        {R"(" 42 ")", 42},
        {R"("4.2")", {}},
        {R"("")", {}},
        {"true", {}},
        {"null", {}},
        {"1e300", {}},
        {R"("-3")", -3},
        {"18446744073709551615", {}},
    };
    for (auto [json, expected] : cases) {
        SCOPED_TRACE(json);
        Json value = parse(json);
        EXPECT_EQ(lenientInt(&value), expected);
    }
}

TEST(EnumNames, UnknownNamesFallBack) {
    EXPECT_EQ(videoQualityFromName("medium"), VideoQuality::medium);
    EXPECT_EQ(videoQualityFromName("ultra"), VideoQuality::high);
    EXPECT_EQ(videoQualityFromName(std::nullopt), VideoQuality::high);
    EXPECT_EQ(babyDisplayModeFromName("nightLight"), BabyDisplayMode::nightLight);
    // Names match to the letter: another case, or a space in front, makes them unknown and gives
    // the fallback. That differs by type: high for video quality, medium for recording quality.
    EXPECT_EQ(babyDisplayModeFromName("NightLight"), BabyDisplayMode::normal);
    EXPECT_EQ(recordingQualityFromName("low"), RecordingQuality::low);
    EXPECT_EQ(recordingQualityFromName(" low"), RecordingQuality::medium);
    EXPECT_EQ(framesPerSecond(RecordingQuality::high), 8);
    EXPECT_EQ(profile(VideoQuality::medium).maxBitrate, 900'000);
}

// Surrounding spaces are ignored and four spellings lead to parentLocal; a missing, empty or
// unknown name gives baby.
TEST(EnumNames, RecordingSinkAliases) {
    const std::pair<std::optional<std::string_view>, RecordingSink> cases[] = {
        {std::nullopt, RecordingSink::baby},
        {"", RecordingSink::baby},
        {" parentLocal ", RecordingSink::parentLocal},
        {"parent_local", RecordingSink::parentLocal},
        {"local", RecordingSink::parentLocal},
        {"thisComputer", RecordingSink::parentLocal},
        {"cloud", RecordingSink::baby},
        {"baby", RecordingSink::baby},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(recordingSinkFromName(text), expected);
}

// The wire names and the server's rules as the protocol has them: the table that everything reads
// must agree with them for every message type.
TEST(MessageTable, EveryTypeHasItsWireNameAndRules) {
    const struct {
        PeerSignalType type;
        const char* wireName;
        bool babyReport;
        bool serverNotice;
    } cases[] = {
        {PeerSignalType::join, "join", false, false},
        {PeerSignalType::ready, "ready", false, true},
        {PeerSignalType::offer, "offer", false, false},
        {PeerSignalType::answer, "answer", false, false},
        {PeerSignalType::ice, "ice", false, false},
        {PeerSignalType::cryAlert, "cryAlert", true, false},
        {PeerSignalType::videoQuality, "videoQuality", true, false},
        {PeerSignalType::torch, "torch", true, false},
        {PeerSignalType::displayMode, "displayMode", true, false},
        {PeerSignalType::switchCamera, "switchCamera", true, false},
        {PeerSignalType::recording, "recording", true, false},
        {PeerSignalType::recordingParentLocal, "recordingParentLocal", true, false},
        {PeerSignalType::hello, "hello", false, false},
        {PeerSignalType::reveal, "reveal", false, false},
        {PeerSignalType::pairing, "pairing", true, false},
        {PeerSignalType::proof, "proof", false, false},
        {PeerSignalType::pairingTry, "pairingTry", true, false},
        {PeerSignalType::hangup, "hangup", false, true},
        {PeerSignalType::error, "error", false, true},
        {PeerSignalType::unknown, "unknown", false, false},
    };
    // Stops before the loop when an enumerator has been added without a row here.
    ASSERT_EQ(std::size(cases), detail::kEnumeratorCount<PeerSignalType>);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.wireName);
        // A type's value has to be its place in this list, without gaps, so moving an enumerator
        // fails here.
        EXPECT_EQ(std::size_t(c.type), i);
        EXPECT_EQ(name(c.type), c.wireName);
        EXPECT_EQ(peerSignalTypeFromName(c.wireName), c.type);
        EXPECT_EQ(isBabyReport(c.type), c.babyReport);
        EXPECT_EQ(isServerNotice(c.type), c.serverNotice);
        // Nobody sends what nobody reads; a station never sends the server's notices.
        EXPECT_EQ(row(c.type).feature == SignalFeature::none, row(c.type).senders == SignalSender::none);
        if (c.serverNotice)
            EXPECT_FALSE(maySend(c.type, DeviceRole::baby) || maySend(c.type, DeviceRole::parent));
    }
    EXPECT_EQ(peerSignalTypeFromName("lullaby"), PeerSignalType::unknown);
    // 99 is no enumerator, yet a cast can make one; the lookup has to check the range and answer
    // as for unknown.
    EXPECT_EQ(name(PeerSignalType(99)), "unknown");  // never read past the table
}

// A message may belong to one side or to both: a parent may not send cryAlert or proof, but torch
// may come from either.
TEST(MessageTable, SendersAreTheStationsThatMaySayIt) {
    EXPECT_TRUE(maySend(PeerSignalType::cryAlert, DeviceRole::baby));
    EXPECT_FALSE(maySend(PeerSignalType::cryAlert, DeviceRole::parent));
    EXPECT_TRUE(maySend(PeerSignalType::reveal, DeviceRole::parent));
    EXPECT_FALSE(maySend(PeerSignalType::proof, DeviceRole::parent));
    EXPECT_TRUE(maySend(PeerSignalType::torch, DeviceRole::parent) &&
                maySend(PeerSignalType::torch, DeviceRole::baby));
}

// Counted from the enums themselves, so a name array of the wrong length does not build.
TEST(EnumNames, EveryModelEnumIsCounted) {
    EXPECT_EQ(detail::kEnumeratorCount<DeviceRole>, 2u);
    EXPECT_EQ(detail::kEnumeratorCount<BabyDisplayMode>, 3u);
    EXPECT_EQ(detail::kEnumeratorCount<MonitorStatus>, 6u);
    EXPECT_EQ(detail::kEnumeratorCount<RecordingSink>, 2u);
    EXPECT_EQ(detail::kEnumeratorCount<VideoQuality>, 3u);
    EXPECT_EQ(detail::kEnumeratorCount<RecordingQuality>, 3u);
    EXPECT_EQ(name(MonitorStatus::reconnecting), "reconnecting");
    EXPECT_EQ(name(DeviceRole::parent), "parent");
    // A role has no default, unlike the qualities above: an unknown one gives nullopt, and the
    // caller has to decide.
    EXPECT_EQ(deviceRoleFromName("grandparent"), std::nullopt);
}

// A code named beside the text decides; the text is for people. Without a code (an older peer,
// or one whose code this station does not know) the text is read as such peers send it.
TEST(RecordingErrors, APeersCodeGoesBesideItsTextAndDecides) {
    // "No camera track" gets its meaning from the code alone; without one the same text gives
    // none, as the next test shows. aNewerCode is unknown here, so the text is read instead and
    // gives interrupted.
    const struct {
        const char* text;
        std::optional<std::string_view> code;
        RecordingErrorCode expected;
    } cases[] = {
        {"Recording stopped: the disk is full", "interrupted", RecordingErrorCode::interrupted},
        {"recording_busy", "busy", RecordingErrorCode::busy},
        {"No camera track", "noVideo", RecordingErrorCode::noVideo},
        // The code, not the text: a text that reads like a refusal is none when its code says so.
        {"recording_busy", "none", RecordingErrorCode::none},
        {"Recording stopped: unplugged", "aNewerCode", RecordingErrorCode::interrupted},
        {"Recording stopped: unplugged", std::nullopt, RecordingErrorCode::interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Error error = recordingErrorFromPeer(c.text, c.code);
        EXPECT_EQ(recordingErrorCode(error), c.expected);
        EXPECT_EQ(error.message, c.text);
    }
    // A name has to lead back to its code; otherwise the receiving station would fall back to
    // reading the text.
    for (auto code :
         {RecordingErrorCode::none, RecordingErrorCode::noFolder, RecordingErrorCode::noVideo,
          RecordingErrorCode::writerUnavailable, RecordingErrorCode::writerFailed,
          RecordingErrorCode::noPicture, RecordingErrorCode::noUsableFile, RecordingErrorCode::interrupted,
          RecordingErrorCode::busy, RecordingErrorCode::babyNotConnected})
        EXPECT_EQ(recordingErrorCodeFromName(name(code)), code) << name(code);
}

TEST(RecordingErrors, APeersTextIsReadOnceIntoACode) {
    // recording_busy has to match exactly: a single trailing space makes the code none. The
    // interrupted texts are recognised although they carry a reason, such as the full disk.
    const struct {
        const char* text;
        RecordingErrorCode code;
    } cases[] = {
        {"recording_busy", RecordingErrorCode::busy},
        {"Recording stopped: the disk is full", RecordingErrorCode::interrupted},
        {"A file could not be written to the end (disk full); a new file was started",
         RecordingErrorCode::interrupted},
        {"No camera track", RecordingErrorCode::none},
        {"recording_busy ", RecordingErrorCode::none},
    };
    for (const auto& c : cases) {
        const Error error = recordingErrorFromPeer(c.text);
        EXPECT_EQ(recordingErrorCode(error), c.code) << c.text;
        EXPECT_EQ(error.message, c.text);  // what goes on is the peer's own text
    }
    // No error at all reads as none, so callers may pass an optional straight in.
    EXPECT_EQ(recordingErrorCode(std::optional<Error>()), RecordingErrorCode::none);
}
