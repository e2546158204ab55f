// Drives the host's file commands on big files, one measured operation per run, so that a
// script can time each next to its reference tool (cat, cp, jq) in a fresh process.
//
//   host_files chunks FILE            read_file_chunk over the whole file, 64 MiB at a time
//   host_files save SOURCE TARGET [crlf]
//                                     save_file_start / 10 Mi-unit chunks / finish of the
//                                     text of SOURCE (read first, not timed) into TARGET
//   host_files compact FILE [OUT]     parse_json_compact then get_compact_bytes (written to
//                                     OUT when given, not timed)
//
// Prints one line: the operation's wall time in seconds, its bytes, and the process's peak
// resident memory in MB.

#include "host/api/json.h"
#include "host/files/filecommands.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>

using namespace voxtrel::host;

namespace {

double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int fail(const std::string& text)
{
    std::cerr << text << "\n";
    return 1;
}

void report(const char* what, double seconds, uint64_t bytes)
{
    std::printf("%s seconds=%.3f bytes=%llu MBps=%.0f peakMB=%.0f\n", what, seconds,
        static_cast<unsigned long long>(bytes), bytes / 1e6 / seconds, peakMb());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: host_files chunks FILE | save SOURCE TARGET [crlf] | compact FILE [OUT]");
    const std::string mode = argv[1];
    using Clock = std::chrono::steady_clock;

    if (mode == "chunks") {
        const std::string path = argv[2];
        auto t0 = Clock::now();
        auto size = files::getFileSize(path);
        if (!size.isOk())
            return fail(size.error());
        const uint64_t total = size.reply().json().toUInt();
        const uint64_t chunk = 64ull * 1024 * 1024;
        uint64_t read = 0;
        for (uint64_t offset = 0; offset < total; offset += chunk) {
            auto result = files::readFileChunk(path, offset, chunk);
            if (!result.isOk())
                return fail(result.error());
            read += static_cast<uint64_t>(result.reply().bytes().size());
        }
        report("read_file_chunk", std::chrono::duration<double>(Clock::now() - t0).count(), read);
        return 0;
    }

    if (mode == "save" && argc >= 4) {
        std::ifstream in(argv[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string target = argv[3];
        const bool crlf = argc >= 5 && std::string(argv[4]) == "crlf";
        // Chunks as the editor sends them: 10 Mi UTF-16 units, here 10 MiB of ASCII text.
        const size_t chunk = 10u * 1024 * 1024;
        std::vector<std::string> chunks;
        for (size_t at = 0; at < text.size(); at += chunk)
            chunks.push_back(text.substr(at, chunk));
        text = std::string();
        ChunkedSaveStore store;
        auto t0 = Clock::now();
        auto started = files::saveFileStart(store, target);
        if (!started.isOk())
            return fail(started.error());
        uint64_t bytes = 0;
        for (const auto& piece : chunks) {
            auto result = files::saveFileChunk(store, target, piece, crlf);
            if (!result.isOk())
                return fail(result.error());
            bytes += piece.size();
        }
        const double written = std::chrono::duration<double>(Clock::now() - t0).count();
        auto finished = files::saveFileFinish(store, target);
        if (!finished.isOk())
            return fail(finished.error());
        std::printf("  chunks written after %.3f s, then finish (fsync, rename)\n", written);
        report(crlf ? "chunked_save_crlf" : "chunked_save", std::chrono::duration<double>(Clock::now() - t0).count(),
            bytes);
        return 0;
    }

    if (mode == "compact") {
        CompactStore store;
        auto t0 = Clock::now();
        auto parsed = files::parseJsonCompact(store, argv[2]);
        if (!parsed.isOk())
            return fail(parsed.error());
        auto bytes = files::getCompactBytes(store);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!bytes.isOk())
            return fail(bytes.error());
        const Json& info = parsed.reply().json();
        report("parse_json_compact", seconds, info.find("original_size")->toUInt());
        std::printf("  %s\n", toJsonText(info).c_str());
        if (argc >= 4) {
            std::ofstream out(argv[3], std::ios::binary);
            out.write(bytes.reply().bytes().constData(), bytes.reply().bytes().size());
        }
        return 0;
    }
    return fail("unknown mode " + mode);
}
