#pragma once

// The host's process-wide stores. Each is guarded by its own mutex, which is held
// only while the store itself is read or changed, never during file I/O.

#include "host/api/json.h"
#include "host/journal/journalstore.h"
#include "host/seededhash.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace voxtrel::host {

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
    journal::JournalStore journal;
};

} // namespace voxtrel::host
