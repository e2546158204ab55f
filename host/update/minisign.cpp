/*
 * Checks and creates Ed25519 signatures in the minisign text format, using libsodium. Key and
 * signature files arrive as base64 of the whole text file, whose lines hold base64 again, so
 * verification decodes twice and signing and key generation encode twice. A signature passes only
 * after two checks: one over the data, one over that signature joined with the trusted comment.
 * The signing side builds the same byte layouts that the verifying side takes apart, so a change
 * to one must be matched in the other. No state is kept between calls, and each public function
 * initialises libsodium itself.
 */
#include "host/update/minisign.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace voxtrel::host {

namespace {

    constexpr const char* kInvalid = "Invalid encoding in minisign data";

    // Decoded bytes never outnumber the base64 characters, so a buffer of the text's size is
    // enough and is cut to the real length afterwards. Spaces, tabs and line ends are skipped.
    // With no end pointer passed, libsodium fails on trailing characters it cannot decode instead
    // of stopping there.
    std::optional<std::string> fromBase64(std::string_view text)
    {
        std::string out(text.size(), '\0');
        size_t length = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0)
            return std::nullopt;
        out.resize(length);
        return out;
    }

    // The lines of a minisign file, without their line ends.
    std::vector<std::string_view> linesOf(std::string_view text)
    {
        // The views point into the caller's text, which must outlive them. A final line end adds
        // no empty line: "a\nb\n" gives two lines, and so does "a\nb".
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

std::optional<std::string> verifyMinisign(std::string_view data, std::string_view signatureBase64,
    std::string_view publicKeyBase64, std::string* trustedComment)
{
    if (sodium_init() < 0)
        return std::string("libsodium could not be initialised");
    const auto keyFile = fromBase64(publicKeyBase64);
    if (!keyFile)
        return std::string("The public key could not be decoded as base64");
    const auto sigFile = fromBase64(signatureBase64);
    if (!sigFile)
        return std::string("The signature could not be decoded as base64");

    // Public key file: a comment line, then base64 of "Ed", the key id (8) and the key (32).
    const auto keyLines = linesOf(*keyFile);
    if (keyLines.size() < 2 || !startsWith(keyLines[0], "untrusted comment: "))
        return std::string(kInvalid);
    const auto key = fromBase64(keyLines[1]);
    // With a 32-byte key this is 42 bytes. The exact size lets the fixed offsets below be read
    // without further bounds checks.
    if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES)
        return std::string(kInvalid);
    if (key->compare(0, 2, "Ed") != 0)
        return std::string("Unexpected signature algorithm");

    // Signature file: a comment, base64 of the algorithm (2), key id (8) and signature (64),
    // the trusted comment, and the global signature over signature and trusted comment.
    const auto sigLines = linesOf(*sigFile);
    if (sigLines.size() < 4 || !startsWith(sigLines[0], "untrusted comment: ")
        || !startsWith(sigLines[2], "trusted comment: "))
        return std::string(kInvalid);
    const auto sig = fromBase64(sigLines[1]);
    const auto global = fromBase64(sigLines[3]);
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return std::string(kInvalid);
    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return std::string("Unexpected signature algorithm");
    // Bytes 2 to 9 hold the key id in both blobs. Comparing them first gives a clearer message for
    // a wrong key than a failed verification would.
    if (sig->compare(2, 8, *key, 2, 8) != 0)
        return std::string("The signature was created with a different key than the one provided");

    // Offset 10 skips the algorithm (2) and the key id (8).
    const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    bool valid;
    // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The algorithm was
    // limited to these two above, so the else branch can only mean "Ed".
    if (algorithm == "ED") {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash(
            hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(signature, hash.data(), hash.size(), pk) == 0;
    } else {
        valid = crypto_sign_verify_detached(
                    signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk)
            == 0;
    }
    if (!valid)
        return std::string("The signature verification failed");
    // The trusted comment is signed too, so that it cannot be swapped.
    const std::string_view comment = sigLines[2].substr(std::string_view("trusted comment: ").size());
    // The signed message is the 64 raw signature bytes, without algorithm and key id, then the
    // comment without its prefix or line end.
    std::string signedComment(sig->data() + 10, crypto_sign_BYTES);
    signedComment += comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
            reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(), pk)
        != 0)
        return std::string("The signature verification failed");
    // Written only once both checks have passed; on a failure the caller's string stays as it was.
    if (trustedComment)
        *trustedComment = std::string(comment);
    // Here an empty result means success, while in signMinisign it means failure.
    return std::nullopt;
}

namespace {

    std::string toBase64(std::string_view bytes)
    {
        // The encoded length counts a terminating zero: 3 bytes give 5, of which 4 are text.
        std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
            sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1); // the terminating zero
        return out;
    }

    // Walks from the last byte to the first, so the bytes 01 02 ... 08 read "0807060504030201".
    std::string keyIdText(std::string_view id)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // minisign shows the id as a little-endian number.
        for (size_t i = id.size(); i-- > 0;) {
            out += hex[static_cast<unsigned char>(id[i]) >> 4];
            out += hex[static_cast<unsigned char>(id[i]) & 15];
        }
        return out;
    }

} // namespace

MinisignKeyPair generateMinisignKeys()
{
    // On failure all the returned strings are empty, provided the struct sets no defaults of its
    // own.
    if (sodium_init() < 0)
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // The id is random, not derived from the key. It goes into both halves of the pair, so that
    // signatures made with the secret key carry the id that verifyMinisign looks for.
    std::string id(8, '\0');
    randombytes_buf(id.data(), id.size());
    MinisignKeyPair keys;
    // The secret is the id (8) followed by the key (64), 72 bytes with no algorithm or comment
    // line; signMinisign expects exactly this.
    keys.secretKey = toBase64(id + std::string(reinterpret_cast<const char*>(sk), sizeof sk));
    keys.publicKeyFile = "untrusted comment: minisign public key " + keyIdText(id) + "\n"
        + toBase64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
    keys.publicKey = toBase64(keys.publicKeyFile);
    sodium_memzero(sk, sizeof sk);
    return keys;
}

std::optional<std::string> signMinisign(
    std::string_view data, std::string_view secretKeyBase64, std::string_view trustedComment)
{
    if (sodium_init() < 0)
        return std::nullopt;
    const auto secret = fromBase64(secretKeyBase64);
    // A line end in the trusted comment would push the global signature off the fourth line, where
    // verifyMinisign reads it.
    if (!secret || secret->size() != 8 + crypto_sign_SECRETKEYBYTES
        || trustedComment.find('\n') != std::string_view::npos)
        return std::nullopt;
    const auto* sk = reinterpret_cast<const unsigned char*>(secret->data() + 8);
    // Always signs the hash, which is why the file below is marked "ED".
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash {};
    crypto_generichash(
        hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, hash.data(), hash.size(), sk);
    std::string signedComment(reinterpret_cast<const char*>(signature), sizeof signature);
    signedComment += trustedComment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(
        global, nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(), sk);
    const std::string id = secret->substr(0, 8);
    const std::string file = "untrusted comment: signature from voxtrel release key\n"
        + toBase64("ED" + id + std::string(reinterpret_cast<const char*>(signature), sizeof signature)) + "\n"
        + "trusted comment: " + std::string(trustedComment) + "\n"
        + toBase64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    // The whole file is encoded once more, the form verifyMinisign takes as its signature
    // argument.
    return toBase64(file);
}

} // namespace voxtrel::host
