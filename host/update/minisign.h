#pragma once

// Verification of minisign signatures (Ed25519, and Ed25519 over the BLAKE2b-512 hash of the
// data for the prehashed form), as the update archives are signed. The public key and the
// signature are given as the base64 text of their minisign files, as the update feed and the
// updater settings carry them. libsodium does the cryptography.

#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::host {

// Nothing when `signature` is a valid signature of `data` by `publicKey`, else the reason:
// "Invalid encoding in minisign data", "Unexpected signature algorithm", "The signature was
// created with a different key than the one provided", "The signature verification failed",
// or that a text was not base64. On success `trustedComment`, when given, receives the
// signature's trusted comment (signed with the data, so it can be relied on).
std::optional<std::string> verifyMinisign(std::string_view data, std::string_view signatureBase64,
    std::string_view publicKeyBase64, std::string* trustedComment = nullptr);

// The signing side, for the release process and the tests. A secret key is kept as the base64
// text of its key id (8 bytes) and Ed25519 secret key (64 bytes).
struct MinisignKeyPair {
    std::string secretKey; // base64, our own form
    std::string publicKey; // base64 of the minisign public-key file, as the updater settings hold it
    std::string publicKeyFile; // that file's text, as minisign -V -p reads it
};
MinisignKeyPair generateMinisignKeys();
// The base64 text of a minisign signature file for `data` (prehashed: Ed25519 over the
// BLAKE2b-512 hash), as the feed's `signature` carries it; nothing for a malformed key.
std::optional<std::string> signMinisign(
    std::string_view data, std::string_view secretKeyBase64, std::string_view trustedComment);

} // namespace voxtrel::host
