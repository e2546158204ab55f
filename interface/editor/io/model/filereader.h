#pragma once

#include "host/api/hostcall.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace voxtrel::editor {

inline constexpr uint64_t kRawReadThreshold = 50ull * 1024 * 1024;
inline constexpr uint64_t kChunkThreshold = 200ull * 1024 * 1024;
inline constexpr uint64_t kChunkSize = 64ull * 1024 * 1024;

// Progress of long work: a short text for the progress line and a percentage (-1 when the
// step has none). Called from the worker thread; the receiver forwards it to the window.
using ProgressFunction = std::function<void(const QString& text, int percent)>;

struct ReadResult {
    bool ok = false;
    QByteArray text; // UTF-8; invalid sequences already replaced with U+FFFD
    uint64_t size = 0; // bytes of the file (or the text's UTF-16 length when the size is unknown)
    size_t replacedSequences = 0; // how many invalid UTF-8 sequences were replaced
    QString error; // the three-line failure text when !ok
};

// The thresholds of the read strategy; tests shrink them so that small files take every path.
struct ReadLimits {
    uint64_t rawReadThreshold = kRawReadThreshold;
    uint64_t chunkThreshold = kChunkThreshold;
    uint64_t chunkSize = kChunkSize;
};

// Reads a file's text through the host with the size-dependent strategy: chunked above
// 200 MiB, whole bytes above 50 MiB, text transfer, whole bytes again, chunked last; each
// step that fails or yields nothing hands over to the next, and the failure text collects
// what every step said. Runs on the calling thread; `cancel`, when set, stops between chunks.
ReadResult readFileContent(const HostCall& call, const QString& path, const ProgressFunction& progress = {},
    const std::atomic<bool>* cancel = nullptr, const ReadLimits& limits = {});

} // namespace voxtrel::editor
