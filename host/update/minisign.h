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
// or that a text was not base64.
std::optional<std::string> verifyMinisign(
    std::string_view data, std::string_view signatureBase64, std::string_view publicKeyBase64);

} // namespace voxtrel::host
