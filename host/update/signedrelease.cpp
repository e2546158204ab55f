/*
 * Writes and reads the signed comment of a release archive, and judges an offered download by it.
 * releaseComment and readReleaseComment apply the same version and file name checks, so a comment
 * that the first builds is accepted by the second. checkSignedRelease starts from the parsed
 * comment and compares it with the offer, the running version and the downloaded name, stopping at
 * the first mismatch.
 */
#include "host/update/signedrelease.h"

#include "host/update/feed.h"

namespace voxtrel::host {

namespace {

    bool plainFileName(std::string_view file)
    {
        return !file.empty() && file != "." && file != ".." && file.find_first_of("/\t\r\n") == std::string_view::npos;
    }

    bool semanticVersion(std::string_view version)
    {
        // The optional is tested for holding a value, not for its order, so "0.0.0" passes
        // although it compares as equal. The tab and line break test comes first because such a
        // character would split the comment into other fields.
        return version.find_first_of("\t\r\n") == std::string_view::npos && compareVersions(version, "0.0.0");
    }

} // namespace

std::optional<std::string> releaseComment(std::string_view version, std::string_view file, int64_t timestamp)
{
    if (!semanticVersion(version) || !plainFileName(file))
        return std::nullopt;
    return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file)
        + "\tversion:" + std::string(version);
}

// Cuts one tab-separated field off the front of `comment` per round. Fields without a colon or
// with another name, such as timestamp, are skipped.
std::optional<SignedRelease> readReleaseComment(std::string_view comment)
{
    std::optional<std::string> version, file;
    while (true) {
        const size_t end = comment.find('\t');
        // In the last field `end` is npos, and substr then takes all that is left, so no closing
        // tab is needed.
        const std::string_view field = comment.substr(0, end);
        // Only the first colon separates, so "file:a:b" gives the value "a:b".
        const size_t colon = field.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = field.substr(0, colon);
            const std::string_view value = field.substr(colon + 1);
            std::optional<std::string>* slot = name == "version" ? &version : name == "file" ? &file : nullptr;
            if (slot) {
                if (*slot)
                    return std::nullopt; // named twice: which one is meant?
                *slot = std::string(value);
            }
        }
        if (end == std::string_view::npos)
            break;
        comment.remove_prefix(end + 1);
    }
    if (!version || !file || !semanticVersion(*version) || !plainFileName(*file))
        return std::nullopt;
    return SignedRelease { *version, *file };
}

std::optional<std::string> checkSignedRelease(std::string_view trustedComment, std::string_view offeredVersion,
    std::string_view currentVersion, std::string_view downloadedFile)
{
    const auto release = readReleaseComment(trustedComment);
    if (!release)
        return std::string("Update abgelehnt: Die Signatur nennt keine Version und keinen Dateinamen. / "
                           "Update refused: the signature names no version and file name.");
    const std::string offered(offeredVersion), current(currentVersion), downloaded(downloadedFile);
    // This compares text, not precedence: two spellings that compareVersions would rank as equal
    // are still refused.
    if (release->version != offeredVersion)
        return "Update abgelehnt: Das Archiv ist für Version " + release->version + " signiert, angeboten wird "
            + offered + ". / Update refused: the archive is signed for version " + release->version
            + ", the feed offers " + offered + ".";
    // Versions that cannot be compared are refused like older ones, since no order means that
    // newer is not shown.
    const auto order = compareVersions(release->version, currentVersion);
    if (!order || *order <= 0)
        return "Update abgelehnt: Die signierte Version " + release->version + " ist nicht neuer als die laufende "
            + current + ". / Update refused: the signed version " + release->version + " is not newer than the running "
            + current + ".";
    if (release->file != downloadedFile)
        return "Update abgelehnt: Signiert ist die Datei " + release->file + ", geladen wurde " + downloaded
            + ". / Update refused: the signature is for the file " + release->file + ", the download is " + downloaded
            + ".";
    return std::nullopt;
}

} // namespace voxtrel::host
