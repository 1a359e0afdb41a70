#include "services/trust/station_identity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace crivana;

namespace {

// Made outside this code (Python's cryptography), so the wire forms are checked against another
// implementation and not only against themselves. The signature's r starts with a zero byte.
constexpr const char* kForeignKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEoC0iSmzr1058kTa+uLFp2S6ZDsQmtUMSC+"
    "CRubshJh9tVBV5B5NtDa7e6lB9dsSGMso2w5k/"
    "vsCvYEUwrxJ9EA==";
constexpr const char* kForeignData = "crivana test vector";
constexpr const char* kForeignSignature =
    "AO4jmWvyBel48lk4ptpyX0Cu87xb9pYuT6vY/1IhdGioMqsFMIWbG41CKsFLQbKedig8Luf2bVXfIRhQG488og==";
constexpr const char* kForeignFingerprint = "522A 6E80 B447 EE55 911F 441E C898 8CD5";
// The same key with its curve spelled out as explicit parameters.
constexpr const char* kForeignKeyExplicit =
    "MIIBSzCCAQMGByqGSM49AgEwgfcCAQEwLAYHKoZIzj0BAQIhAP////8AAAABAAAAAAAAAAAAAAAA////////////////"
    "MFsEIP////8AAAABAAAAAAAAAAAAAAAA///////////////8BCBaxjXYqjqT57PrvVV2mIa8ZR0GsMxTsPY7zjw+"
    "J9JgSwMVAMSdNgiG5wSTamZ44ROdJreBn36QBEEEaxfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpZP40Li/"
    "hp/m47n60p8D54WK84zV2sxXs7LtkBoN79R9QIhAP////8AAAAA//////////"
    "+85vqtpxeehPO5ysL8YyVRAgEBA0IABKAtIkps69dOfJE2"
    "vrixadkumQ7EJrVDEgvgkbm7ISYfbVQVeQeTbQ2u3upQfXbEhjLKNsOZP77Ar2BFMK8SfRA=";
constexpr const char* kP384Key =
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAESCRisyT3Nf2eA9Oz5ZUxs+4p+ohQ0aBURINRleufuwTYuw7jEF90C/"
    "N54wyT9hOyupGGUqBykCta9fsNgIvpywL5ErMRv1ilNxA+OrO+uvSi9kcPdvvcgNytdEbY041m";
constexpr const char* kP384PrivatePem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDDEUccziSQeVdVP7F7G\n"
    "DY/luf81zsoOE0UttAH8OuLeAY7sb8lE+J7pmwaOXogRjY6hZANiAARIJGKzJPc1\n"
    "/Z4D07PllTGz7in6iFDRoFREg1GV65+7BNi7DuMQX3QL83njDJP2E7K6kYZSoHKQ\n"
    "K1r1+w2Ai+nLAvkSsxG/WKU3ED46s7669KL2Rw92+9yA3K10RtjTjWY=\n"
    "-----END PRIVATE KEY-----\n";

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

std::string flippedByte(const std::string& base64, int index) {
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    bytes[index] = char(bytes[index] ^ 0x01);
    return bytes.toBase64().toStdString();
}

std::string reencoded(const std::string& base64, int keepBytes, QByteArray extra = {}) {
    return (QByteArray::fromBase64(QByteArray::fromStdString(base64)).left(keepBytes) + extra)
        .toBase64()
        .toStdString();
}

}  // namespace

TEST(StationIdentity, KeyIsMadeOwnerOnlyAndLoadedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not/yet/there/station.pem"));

    auto made = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_TRUE(contentsOf(path).startsWith("-----BEGIN PRIVATE KEY-----\n"));
    // No temporary file is left beside the key.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("not/yet/there")))
                  .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("station.pem")});

    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QByteArray before = contentsOf(path);
    auto loaded = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->publicKey(), made->publicKey());
    EXPECT_EQ(contentsOf(path), before);
    EXPECT_EQ(modeOf(path), 0600) << "a key others could read is made private again";
    // The private half came back too, not only the public one.
    EXPECT_TRUE(StationIdentity::verify(made->publicKey(), "hello", loaded->sign("hello")));
}

TEST(StationIdentity, ResetReplacesTheKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station.pem"));
    auto first = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(first.ok()) << first.error().message;

    auto second = StationIdentity::reset(path);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_NE(second->publicKey(), first->publicKey());
    EXPECT_EQ(modeOf(path), 0600);
    auto loaded = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->publicKey(), second->publicKey());

    // Reset is also the way out of a damaged key.
    writeFile(path, "garbage", 0600);
    auto fresh = StationIdentity::reset(path);
    ASSERT_TRUE(fresh.ok()) << fresh.error().message;
    EXPECT_TRUE(StationIdentity::loadOrCreate(path).ok());
}

TEST(StationIdentity, KeyThatCannotBeHadIsAnErrorAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> prepare;
        IdentityError code;
        bool asRootToo = true;
    };
    const auto file = [](QByteArray bytes, mode_t mode = 0644) {
        return [=](const QString& path) { writeFile(path, bytes, mode); };
    };
    const Case cases[] = {
        {"not a key", file("hello, this is not a key\n"), IdentityError::malformed},
        {"empty", file(""), IdentityError::malformed},
        {"truncated", file(QByteArray(kP384PrivatePem).left(80)), IdentityError::malformed},
        {"another curve", file(kP384PrivatePem), IdentityError::malformed},
        {"a public key only",
         file("-----BEGIN PUBLIC KEY-----\n" + QByteArray(kForeignKey) + "\n-----END PUBLIC KEY-----\n"),
         IdentityError::malformed},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, IdentityError::unreadable},
        {"no permission", file("whatever\n", 0), IdentityError::unreadable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.asRootToo && ::geteuid() == 0)
            continue;  // root reads whatever the permissions say
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("station.pem"));
        c.prepare(path);
        const bool isFolder = QFileInfo(path).isDir();
        const mode_t mode = modeOf(path);
        const auto contents = [&] { return isFolder || mode == 0 ? QByteArray() : contentsOf(path); };
        const QByteArray before = contents();

        auto result = StationIdentity::loadOrCreate(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, int(c.code)) << result.error().message;
        EXPECT_NE(result.error().message.find(path.toStdString()), std::string::npos)
            << result.error().message;
        EXPECT_EQ(QFileInfo(path).isDir(), isFolder);
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("station.pem")});
    }
}

TEST(StationIdentity, KeyThatCannotBeWrittenIsAnError) {
    QTemporaryDir dir;
    // A file where the key's folder should be stops even root.
    writeFile(dir.filePath(QStringLiteral("blocker")), "x", 0644);
    const QString path = dir.filePath(QStringLiteral("blocker/station.pem"));
    for (auto* make : {&StationIdentity::loadOrCreate, &StationIdentity::reset}) {
        auto result = make(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, int(IdentityError::unwritable)) << result.error().message;
        EXPECT_EQ(result.error().message.rfind(
                      "Could not write the station key to " + path.toStdString() + ": ", 0),
                  0u)
            << result.error().message;
    }
    EXPECT_EQ(contentsOf(dir.filePath(QStringLiteral("blocker"))), "x");
}

TEST(StationIdentity, SignatureVerifiesOnlyForItsKeyAndData) {
    const StationIdentity mine = StationIdentity::ephemeral();
    const StationIdentity other = StationIdentity::ephemeral();
    const std::string data = "offer from the parent";
    const std::string signature = mine.sign(data);
    ASSERT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(signature)).size(), 64);

    struct Case {
        const char* name;
        std::string key;
        std::string data;
        std::string signature;
        bool valid;
    };
    const Case cases[] = {
        {"genuine", mine.publicKey(), data, signature, true},
        {"made elsewhere", kForeignKey, kForeignData, kForeignSignature, true},
        {"other data", mine.publicKey(), data + ".", signature, false},
        {"empty data", mine.publicKey(), "", signature, false},
        {"other key", other.publicKey(), data, signature, false},
        {"flipped byte in r", mine.publicKey(), data, flippedByte(signature, 5), false},
        {"flipped byte in s", mine.publicKey(), data, flippedByte(signature, 63), false},
        {"flipped byte in key", flippedByte(mine.publicKey(), 70), data, signature, false},
        {"garbage signature", mine.publicKey(), data, "not*base64!", false},
        {"garbage key", "not*base64!", data, signature, false},
        {"empty signature", mine.publicKey(), data, "", false},
        {"empty key", "", data, signature, false},
        {"signature too short", mine.publicKey(), data, reencoded(signature, 63), false},
        {"signature too long", mine.publicKey(), data, reencoded(signature, 64, QByteArray(1, '\0')), false},
        {"signature without padding", kForeignKey, kForeignData,
         std::string(kForeignSignature, std::strlen(kForeignSignature) - 2), false},
        {"key with trailing bytes", reencoded(kForeignKey, 91, QByteArray(1, '\0')), kForeignData,
         kForeignSignature, false},
        {"key cut short", reencoded(kForeignKey, 90), kForeignData, kForeignSignature, false},
        {"explicit curve parameters", kForeignKeyExplicit, kForeignData, kForeignSignature, false},
        {"another curve", kP384Key, kForeignData, kForeignSignature, false},
        {"signature as key", signature, data, signature, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StationIdentity::verify(c.key, c.data, c.signature), c.valid);
    }
}

// A peer's introduction names its key: only a P-256 key is one (any base64 was remembered as a key).
TEST(StationIdentity, OnlyAP256PublicKeyIsAKey) {
    const StationIdentity mine = StationIdentity::ephemeral();
    const struct {
        const char* name;
        std::string key;
        bool valid;
    } cases[] = {
        {"ours", mine.publicKey(), true},
        {"made elsewhere", kForeignKey, true},
        {"base64 of anything", "aGVsbG8gd29ybGQ=", false},
        {"a signature", mine.sign("x"), false},
        {"garbage", "not*base64!", false},
        {"empty", "", false},
        {"trailing bytes", reencoded(kForeignKey, 91, QByteArray(1, '\0')), false},
        {"cut short", reencoded(kForeignKey, 90), false},
        {"explicit curve parameters", kForeignKeyExplicit, false},
        {"another curve", kP384Key, false},
        {"huge", std::string(100'000, 'A'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StationIdentity::isPublicKey(c.key), c.valid) << c.name;
}

TEST(StationIdentity, FingerprintIsSixteenBytesOfHashInGroups) {
    const StationIdentity identity = StationIdentity::ephemeral();
    const QRegularExpression shape(QStringLiteral("^([0-9A-F]{4} ){7}[0-9A-F]{4}$"));
    EXPECT_TRUE(shape.match(QString::fromStdString(identity.fingerprint())).hasMatch())
        << identity.fingerprint();
    EXPECT_EQ(identity.fingerprint(), StationIdentity::fingerprintOf(identity.publicKey()));
    EXPECT_NE(identity.fingerprint(), StationIdentity::ephemeral().fingerprint());
    EXPECT_EQ(StationIdentity::fingerprintOf(kForeignKey), kForeignFingerprint);
    EXPECT_EQ(StationIdentity::fingerprintOf("not*base64!"), "");
    EXPECT_EQ(StationIdentity::fingerprintOf(""), "");
}

TEST(StationIdentity, NoncesAndHashes) {
    const std::string nonce = freshNonce();
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(nonce)).size(), 16);
    EXPECT_NE(freshNonce(), nonce);
    EXPECT_EQ(sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(PairingCode, IsSixDigitsFromAllFourInputs) {
    const std::array<std::string, 4> base{"babyKey", "parentKey", "nonce", "secret"};
    const auto codeOf = [](const std::array<std::string, 4>& in) {
        return pairingCode(in[0], in[1], in[2], in[3]);
    };
    // Computed independently; pins the digest layout and the byte order.
    EXPECT_EQ(codeOf(base), "558607");
    EXPECT_EQ(codeOf(base), codeOf(base));

    for (size_t changed = 0; changed < base.size(); ++changed) {
        SCOPED_TRACE(changed);
        auto in = base;
        in[changed] += "!";
        const std::string code = codeOf(in);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(QString::fromStdString(code)).hasMatch())
            << code;
        EXPECT_NE(code, codeOf(base));
    }
    // Where one input ends and the next begins is part of what is hashed.
    EXPECT_NE(pairingCode("ab", "c", "d", "e"), pairingCode("a", "bc", "d", "e"));

    // Leading zeros are kept: among many inputs some codes start with zero, all are six digits.
    bool sawLeadingZero = false;
    for (int i = 0; i < 200 && !sawLeadingZero; ++i) {
        const std::string code = pairingCode("baby", "parent", std::to_string(i), "secret");
        ASSERT_EQ(code.size(), 6u) << code;
        sawLeadingZero = code[0] == '0';
    }
    EXPECT_TRUE(sawLeadingZero);
}

TEST(StationIdentitySecret, IsTheSameForOneKeyAndLabelAndNobodyElsesToMake) {
    QTemporaryDir dir;
    const QString path = dir.filePath("baby.key");
    auto first = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(first.ok());
    auto again = StationIdentity::loadOrCreate(path);
    ASSERT_TRUE(again.ok());
    const std::string secret = first->secretFor("label");
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(again->secretFor("label"), secret);  // the station started again makes it again
    EXPECT_NE(first->secretFor("another label"), secret);
    EXPECT_NE(StationIdentity::ephemeral().secretFor("label"), secret);
}
