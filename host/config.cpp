/*
 * Supplies the updater's built-in settings and checks them before use. buildContext tests the
 * endpoint count, the address form, the key length, both base64 layers and the key layout in that
 * order, and returns at the first failure with the reason in error. The context is filled only
 * after these checks, so a failed result carries an empty one.
 */
#include "host/config.h"

#include <QByteArray>
#include <QList>

#ifndef VOXTREL_UPDATE_ENDPOINT
// The guard lets the build define its own value; this one applies only when none is given.
#define VOXTREL_UPDATE_ENDPOINT "https://updates.voxtrel.app/releases/latest/download/latest.json"
#endif
#ifndef VOXTREL_UPDATE_PUBKEY
#define VOXTREL_UPDATE_PUBKEY                                                                                          \
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDM0QjI1Njk3NjZFREMxOApSV1FZM0c1MmFTVkwwNlNwYk9GWjhaWWhub1ZF" \
    "V2ltOW1CV05ieWxIQWk0TU5TVWlmSXBWRC9zTgo="
#endif

namespace voxtrel::host::config {

UpdaterSettings updaterSettings() { return { { VOXTREL_UPDATE_ENDPOINT }, VOXTREL_UPDATE_PUBKEY }; }

ContextResult buildContext(const UpdaterSettings& settings)
{
    ContextResult result;
    static constexpr std::string_view feedSuffix = "/releases/latest/download/latest.json";
    if (settings.endpoints.size() != 1) {
        result.error = "the updater needs exactly one endpoint";
        return result;
    }
    const std::string& endpoint = settings.endpoints.front();
    if (!endpoint.starts_with("https://") || !endpoint.ends_with(feedSuffix)) {
        result.error = "the update endpoint must be an https address ending in " + std::string(feedSuffix);
        return result;
    }
    if (settings.publicKey.size() != 152) {
        result.error = "the update public key must be 152 base64 characters";
        return result;
    }
    // Without the abort option Qt skips characters outside the base64 alphabet, and a damaged key
    // could still decode.
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(settings.publicKey), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        result.error = "the update public key is not valid base64";
        return result;
    }
    // A minisign public-key file: an untrusted comment line, then base64 of
    // "Ed" + 8-byte key id + 32-byte Ed25519 key.
    QList<QByteArray> lines = decoded.decoded.split('\n');
    QByteArray keyLine;
    // The last line that is neither blank nor a comment wins. If there is none, keyLine stays
    // empty, decodes to zero bytes and is refused by the length test below.
    for (const auto& line : lines) {
        QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith("untrusted comment:"))
            keyLine = trimmed;
    }
    auto key = QByteArray::fromBase64Encoding(keyLine, QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != 42 || !key.decoded.startsWith("Ed")) {
        result.error = "the update public key is not a minisign Ed25519 key";
        return result;
    }
    result.context.updater = settings;
    // Bytes 0 and 1 are the Ed mark, 2 to 9 the key id and 10 to 41 the key, which adds up to the
    // 42 tested above.
    result.context.publicKeyId.assign(key.decoded.begin() + 2, key.decoded.begin() + 10);
    result.context.publicKey.assign(key.decoded.begin() + 10, key.decoded.end());
    result.ok = true;
    return result;
}

} // namespace voxtrel::host::config
