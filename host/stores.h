#pragma once

// The host's three process-wide stores. Each is guarded by its own mutex, which is held
// only while the store itself is read or changed, never during file I/O.

#include "host/api/json.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace voxtrel::host {

// A string hash keyed with per-process random bits, so that target paths cannot be
// chosen to collide.
struct SeededStringHash {
    SeededStringHash()
        : m_seed(std::random_device {}() | (uint64_t(std::random_device {}()) << 32))
    {
    }
    size_t operator()(const std::string& s) const
    {
        // FNV-1a over the seed and the bytes.
        uint64_t h = 1469598103934665603ull ^ m_seed;
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }

private:
    uint64_t m_seed;
};

struct UpdateState {
    std::mutex mutex;
    std::optional<Json> pending; // the release found by the last check
    std::atomic<bool> abort { false }; // the program ends: running requests give up
};

struct CompactStore {
    std::mutex mutex;
    std::optional<QByteArray> bytes; // compact text of the last compact parse, taken once
};

struct ChunkedSaveStore {
    struct Save {
        std::string temporary; // the hidden sibling being written
        bool failed = false; // a chunk could not be written completely
    };
    std::mutex mutex;
    // target path -> the save in progress
    std::unordered_map<std::string, Save, SeededStringHash> saves;
};

struct HostStores {
    UpdateState update;
    CompactStore compact;
    ChunkedSaveStore chunkedSave;
};

} // namespace voxtrel::host
