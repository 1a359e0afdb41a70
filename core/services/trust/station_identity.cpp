/*
 * Makes, stores and uses a P-256 key pair with OpenSSL. Loading goes from the file through
 * parsePrivateKey() to Key::from(), which derives the public key text; creating runs
 * generateKey(), Key::from() and then writeKey(), so the public half is known to encode before
 * anything touches the disk. Copies of an identity share one key through a shared pointer, and
 * signing and deriving secrets only read it. The static checks and the free functions at the end
 * need no key pair and work on text alone. File failures come back as an Error, failures in
 * signing or deriving as an empty string.
 */
#include "services/trust/station_identity.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crivana {

namespace {

constexpr int kCoordinateBytes = 32;
constexpr int kRawSignatureBytes = 2 * kCoordinateBytes;
// Far above any PEM key; stops a stray large file from being read whole.
constexpr qsizetype kMaxKeyFileBytes = 64 * 1024;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Failures here are answered by return values; leaving them queued would mislead the next OpenSSL
// user on this thread (Qt's TLS backend among them).
class ErrorMark {
public:
    // Declared ahead of the OpenSSL objects in a scope, the mark is destroyed after them, so
    // errors queued while they are freed are dropped too. Errors queued before the mark stay.
    ErrorMark() { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
    ErrorMark(const ErrorMark&) = delete;
    ErrorMark& operator=(const ErrorMark&) = delete;
};

// Scrubs private key text once it is no longer needed.
class SecretBytes {
public:
    // Must stay the only holder of its data: data() on a shared QByteArray detaches, and the scrub
    // would then hit a fresh copy and leave the original.
    QByteArray bytes;
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor does not close a number that may by then belong to
    // another file.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string toBase64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Only the padded standard form: one value has one text, so keys compare as text.
std::optional<QByteArray> fromBase64(std::string_view text) {
    const QByteArray encoded = bytesOf(text);
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again and comparing turns down every other spelling: "QR==" carries the same byte
    // as "QQ==", but only "QQ==" equals its own re-encoding. Empty text passes and gives empty
    // bytes, so callers check for that themselves.
    if (!decoded || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

bool isP256(const EVP_PKEY* key) {
    if (!EVP_PKEY_is_a(key, "EC"))
        return false;
    std::array<char, 64> name{};
    if (!EVP_PKEY_get_group_name(key, name.data(), name.size(), nullptr))
        return false;
    if (std::string_view(name.data()) != SN_X9_62_prime256v1)
        return false;
    // Explicit curve parameters merely equal to P-256 are a form WebCrypto refuses.
    std::array<char, 32> encoding{};
    return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, encoding.data(), encoding.size(),
                                          nullptr) &&
           std::string_view(encoding.data()) == OSSL_PKEY_EC_ENCODING_GROUP;
}

Pkey generateKey() {
    ErrorMark mark;
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", SN_X9_62_prime256v1));
}

std::optional<std::string> spkiBase64(EVP_PKEY* key) {
    // The first call only measures. The second advances the pointer it is given, hence `out` as a
    // separate copy of the start address.
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0)
        return std::nullopt;
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PUBKEY(key, &out) != length)
        return std::nullopt;
    return toBase64(der);
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped: if 100 of
// 240 bytes were taken, 140 remain. An interrupting signal only means trying again. On false,
// errno still tells why.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A new name in a folder is durable only once the folder itself is synced. By now the key is in
// place, so this is best effort and a failure is not reported.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class Placement { keepExisting, replace };

// `existed` is set only when keepExisting found a file already at the path; create() then loads
// that file instead of failing.
struct WriteFailure {
    std::string reason;
    bool existed = false;
};

// The key reaches `path` whole or not at all, and is never readable by others on the way.
std::optional<WriteFailure> writeKey(EVP_PKEY* key, const QString& path, Placement placement) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return WriteFailure{"its folder " + folder.toStdString() + " could not be made"};

    SecretBytes pem;
    {
        ErrorMark mark;
        Bio bio(BIO_new(BIO_s_secmem()));
        if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
            return WriteFailure{"the key could not be encoded"};
        char* data = nullptr;
        // `data` points into the BIO's own buffer, so the text must be copied out before this
        // block ends and frees it.
        const long size = BIO_get_mem_data(bio.get(), &data);
        pem.bytes = QByteArray(data, qsizetype(size));
    }

    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // It lies in the target's own folder because rename() and link() work only within one file
    // system. mkostemp() writes the chosen letters over the X's, so afterwards this array holds
    // the real name.
    QByteArray temporary = QFile::encodeName(folder + QLatin1String("/.") + QFileInfo(path).fileName() +
                                             QLatin1String(".XXXXXX"));
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return WriteFailure{errnoText(errno)};

    // The error number comes in by value, since unlink() may change errno before the text is made.
    auto fail = [&](int error, bool existed = false) {
        ::unlink(temporary.constData());
        return WriteFailure{errnoText(error), existed};
    };
    // Rights, contents and fsync all come before the file gets its final name; otherwise a crash
    // could leave that name on an empty or partial key.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 ||
        !writeAll(fd.get(), pem.bytes.constData(), size_t(pem.bytes.size())) || ::fsync(fd.get()) != 0)
        return fail(errno);
    // Released first, so that the destructor does not close it a second time when close() fails.
    // The result counts because some file systems report a write error only here.
    if (::close(fd.release()) != 0)
        return fail(errno);

    // rename() swaps the new file in atomically, so a reader finds either the old key or the new
    // one, never a mix.
    if (placement == Placement::replace) {
        if (::rename(temporary.constData(), target.constData()) != 0)
            return fail(errno);
    } else {
        // Unlike rename, link refuses to replace a file another process put there meanwhile.
        if (::link(temporary.constData(), target.constData()) != 0) {
            const int error = errno;
            return fail(error, error == EEXIST);
        }
        ::unlink(temporary.constData());
    }
    // A key lost to a power cut would make every remembered station pair again.
    syncFolder(folder);
    return std::nullopt;
}

Error unwritable(const QString& path, const std::string& reason) {
    return Error{"Could not write the station key to " + path.toStdString() + ": " + reason,
                 int(IdentityError::unwritable)};
}

Error unreadable(const QString& path, const std::string& reason) {
    return Error{"Could not read the station key " + path.toStdString() + ": " + reason,
                 int(IdentityError::unreadable)};
}

Error malformed(const QString& path) {
    return Error{"The station key " + path.toStdString() + " is damaged; it was left as it is",
                 int(IdentityError::malformed)};
}

// Never asks for a passphrase: a key that wants one is not a station key, and there is nobody to ask.
int refusePassphrase(char*, int, int, void*) {
    return -1;
}

// The text must parse as a PEM private key, be on P-256 by name, and have public and private
// halves that belong together. Failing one of these gives null, which load() reports as malformed.
// The BIO reads `pem` without copying it, so `pem` has to outlive it.
Pkey parsePrivateKey(const QByteArray& pem) {
    ErrorMark mark;
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
    if (!key || !isP256(key.get()))
        return nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_pairwise_check(ctx.get()) != 1)
        return nullptr;
    return key;
}

}  // namespace

struct StationIdentity::Key {
    Pkey pkey;

    static std::optional<StationIdentity> from(Pkey pkey) {
        ErrorMark mark;
        auto publicKey = spkiBase64(pkey.get());
        if (!publicKey)
            return std::nullopt;
        return StationIdentity(std::make_shared<Key>(Key{std::move(pkey)}), std::move(*publicKey));
    }

    // Nothing there is nullopt; anything else that is there is a key or an error.
    static std::optional<Result<StationIdentity>> load(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        // Non-blocking so that a FIFO at the path cannot hang start-up.
        Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            // ENOTDIR means that a part of the path is not a folder, so no file can be there
            // either. Both cases let loadOrCreate() go on to make a key; another error, such as
            // refused access, must not, since a key may well be there.
            if (errno == ENOENT || errno == ENOTDIR)
                return std::nullopt;
            return unreadable(path, errnoText(errno));
        }
        struct stat info {};
        // Asked of the open descriptor, not of the path, so the answers hold for the very file
        // that is read below.
        if (::fstat(fd.get(), &info) != 0)
            return unreadable(path, errnoText(errno));
        if (S_ISDIR(info.st_mode))
            return unreadable(path, errnoText(EISDIR));
        if (!S_ISREG(info.st_mode))
            return unreadable(path, "it is not a regular file");

        SecretBytes pem;
        // Sized once up front, so that growing never leaves an unscrubbed copy behind. The extra
        // byte tells a file at the limit from one above it: 65536 bytes go on to the parser, 65537
        // are malformed.
        pem.bytes.resize(kMaxKeyFileBytes + 1);
        qsizetype filled = 0;
        while (filled < pem.bytes.size()) {
            const ssize_t got =
                ::read(fd.get(), pem.bytes.data() + filled, size_t(pem.bytes.size() - filled));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return unreadable(path, errnoText(errno));
            }
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > kMaxKeyFileBytes)
            return malformed(path);
        // Shrunk in place, not copied, so that the scrub covers every copy of the key.
        pem.bytes.resize(filled);
        Pkey pkey = parsePrivateKey(pem.bytes);
        if (!pkey)
            return malformed(path);
        auto identity = from(std::move(pkey));
        if (!identity)
            return malformed(path);
        // Best effort: a key others could read is still this station's key.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
        return Result<StationIdentity>(std::move(*identity));
    }

    // Under keepExisting, a file that appears between loadOrCreate()'s look and the write wins:
    // the key made here is dropped and the other one loaded. If that file is gone again by then,
    // the answer is an unreadable error.
    static Result<StationIdentity> create(const QString& path, Placement placement) {
        Pkey pkey = generateKey();
        if (!pkey)
            return unwritable(path, "no key could be made");
        auto identity = from(std::move(pkey));
        if (!identity)
            return unwritable(path, "no key could be made");
        if (auto failure = writeKey(identity->m_key->pkey.get(), path, placement)) {
            if (!failure->existed)
                return unwritable(path, failure->reason);
            // Another process made the key first; theirs is the one to keep.
            if (auto theirs = load(path))
                return std::move(*theirs);
            return unreadable(path, errnoText(ENOENT));
        }
        return std::move(*identity);
    }
};

StationIdentity::StationIdentity(std::shared_ptr<Key> key, std::string publicKey)
    : m_key(std::move(key)), m_publicKey(std::move(publicKey)) {}

Result<StationIdentity> StationIdentity::loadOrCreate(const QString& path) {
    if (auto loaded = Key::load(path))
        return std::move(*loaded);
    return Key::create(path, Placement::keepExisting);
}

Result<StationIdentity> StationIdentity::reset(const QString& path) {
    return Key::create(path, Placement::replace);
}

StationIdentity StationIdentity::ephemeral() {
    auto identity = Key::from(generateKey());
    // qFatal() ends the process, so callers have no missing key to handle.
    if (!identity)
        qFatal("OpenSSL could not make a P-256 key");
    return std::move(*identity);
}

std::string StationIdentity::secretFor(std::string_view label) const {
    ErrorMark mark;
    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(m_key->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1 || !scalar)
        return {};
    QByteArray secret(32, '\0');
    // A scalar with leading zero bytes would otherwise come out shorter; padding on the left to 32
    // bytes keeps the HMAC key at one width.
    const bool ok =
        BN_bn2binpad(scalar, reinterpret_cast<unsigned char*>(secret.data()), int(secret.size())) == 32;
    BN_clear_free(scalar);
    QByteArray mac;
    if (ok)
        mac = QMessageAuthenticationCode::hash(QByteArray(label.data(), qsizetype(label.size())), secret,
                                               QCryptographicHash::Sha256);
    OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
    return mac.toHex().toStdString();
}

std::string StationIdentity::sign(std::string_view data) const {
    ErrorMark mark;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key->pkey.get()) != 1)
        return {};
    const auto* message = reinterpret_cast<const unsigned char*>(data.data());
    size_t length = 0;
    // Without a buffer this gives only an upper bound. The second call sets `length` to the true
    // size, which varies because DER drops leading zero bytes, so `length` and not der.size() is
    // what the decoder below gets.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, message, data.size()) != 1)
        return {};
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    auto* derBytes = reinterpret_cast<unsigned char*>(der.data());
    if (EVP_DigestSign(ctx.get(), derBytes, &length, message, data.size()) != 1)
        return {};

    const unsigned char* in = derBytes;
    Sig sig(d2i_ECDSA_SIG(nullptr, &in, long(length)));
    if (!sig)
        return {};
    QByteArray raw(kRawSignatureBytes, Qt::Uninitialized);
    auto* rawBytes = reinterpret_cast<unsigned char*>(raw.data());
    // Both numbers are padded on the left to 32 bytes: a 31-byte r gets one zero byte in front,
    // and s still starts at byte 32. The 64 bytes make 88 base64 characters.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rawBytes, kCoordinateBytes) != kCoordinateBytes ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rawBytes + kCoordinateBytes, kCoordinateBytes) !=
            kCoordinateBytes)
        return {};
    return toBase64(raw);
}

bool StationIdentity::verify(std::string_view publicKey, std::string_view data, std::string_view signature) {
    ErrorMark mark;
    const auto spki = fromBase64(publicKey);
    const auto raw = fromBase64(signature);
    if (!spki || spki->isEmpty() || !raw || raw->size() != kRawSignatureBytes)
        return false;

    const auto* in = reinterpret_cast<const unsigned char*>(spki->constData());
    Pkey key(d2i_PUBKEY(nullptr, &in, long(spki->size())));
    // d2i_PUBKEY() moves `in` past what it read, so stopping short of the end means extra bytes
    // after the key. Accepting those would give one key many texts.
    if (!key || in != reinterpret_cast<const unsigned char*>(spki->constData()) + spki->size() ||
        !isP256(key.get()))
        return false;

    const auto* rawBytes = reinterpret_cast<const unsigned char*>(raw->constData());
    BIGNUM* r = BN_bin2bn(rawBytes, kCoordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(rawBytes + kCoordinateBytes, kCoordinateBytes, nullptr);
    Sig sig(ECDSA_SIG_new());
    // `sig` takes over r and s only when ECDSA_SIG_set0() succeeds. Up to then they are freed
    // here; afterwards freeing them as well would be a double free.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0)
        return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
        der, [](unsigned char* p) { OPENSSL_free(p); });

    MdCtx ctx(EVP_MD_CTX_new());
    // Only exactly 1 counts as a match: OpenSSL also has negative results for errors, which a
    // plain truth test would take for success.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), der, size_t(derLength),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// Those 91 bytes make 124 base64 characters, well under the limit, which is checked before any
// decoding.
bool StationIdentity::isPublicKey(std::string_view publicKey) {
    // A P-256 SPKI is 91 bytes; anything far longer is not one.
    if (publicKey.size() > 256)
        return false;
    ErrorMark mark;
    const auto spki = fromBase64(publicKey);
    if (!spki || spki->isEmpty())
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(spki->constData());
    Pkey key(d2i_PUBKEY(nullptr, &in, long(spki->size())));
    return key && in == reinterpret_cast<const unsigned char*>(spki->constData()) + spki->size() &&
           isP256(key.get());
}

std::string StationIdentity::fingerprintOf(std::string_view publicKey) {
    const auto der = fromBase64(publicKey);
    if (!der || der->isEmpty())
        return {};
    // 16 bytes give 32 digits, so the loop makes eight groups of four, 39 characters with the
    // seven spaces between them.
    const QByteArray hex =
        QCryptographicHash::hash(*der, QCryptographicHash::Sha256).left(16).toHex().toUpper();
    std::string out;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (i > 0)
            out += ' ';
        out.append(hex.constData() + i, 4);
    }
    return out;
}

std::string freshNonce() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return toBase64(QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words)));
}

std::string sha256Base64(std::string_view data) {
    return toBase64(QCryptographicHash::hash(bytesOf(data), QCryptographicHash::Sha256));
}

// Both sides must pass the same texts in the same order, since swapped keys give another code. The
// newline after each of the first three parts marks where it ends, so "ab" then "c" hashes
// differently from "a" then "bc".
std::string pairingCode(std::string_view babyKey, std::string_view parentKey, std::string_view babyNonce,
                        std::string_view parentSecret) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("crivana pairing code v1\n"));
    for (std::string_view part : {babyKey, parentKey, babyNonce}) {
        hash.addData(bytesOf(part));
        hash.addData(QByteArrayView("\n"));
    }
    hash.addData(bytesOf(parentSecret));
    const QByteArray digest = hash.result();
    quint64 value = 0;
    // The first 8 digest bytes are read as one big-endian number, and its last six decimal digits
    // are the code: 1234567 gives "234567", and 42 gives "000042". The buffer holds six digits and
    // the closing zero.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest[i]);
    char code[7];
    std::snprintf(code, sizeof code, "%06llu", static_cast<unsigned long long>(value % 1000000));
    return code;
}

}  // namespace crivana
