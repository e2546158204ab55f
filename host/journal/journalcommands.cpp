// The journal service's rows of the command table.

#include "host/journal/journalcommands.h"

namespace voxtrel::host::journal {

// Builds the rows anew on each call; the Host constructor appends them to its own table. Each
// function keeps a reference to `store`, so the store must live as long as the rows do. Host meets
// this by declaring its stores before its commands, which destroys the commands first.
std::vector<CommandSpec> journalCommands(JournalStore& store)
{
    using A = ArgType;
    // Each index is a position in the argument list beside it: for journal_rewrite 0 is the path,
    // 1 the token, 2 the text and 3 the byte count. Two U64 arguments swapped in a list, such as
    // "offset" and "max", would still compile and decode, so list and call must change together.
    // The store's own result is returned unchanged.
    return {
        { "journal_begin", { { "path", A::Text } }, [&store](Host&, const Args& a) { return store.begin(a.text(0)); } },
        { "journal_continue", { { "path", A::Text }, { "expect", A::Value }, { "bytes", A::U64 } },
            [&store](Host&, const Args& a) { return store.continueJournal(a.text(0), a.value(1), a.u64(2)); } },
        { "journal_append", { { "path", A::Text }, { "token", A::U64 }, { "line", A::Text } },
            [&store](Host&, const Args& a) { return store.append(a.text(0), a.u64(1), a.text(2)); } },
        { "journal_flush", { { "path", A::Text }, { "token", A::U64 } },
            [&store](Host&, const Args& a) { return store.flush(a.text(0), a.u64(1)); } },
        { "journal_rewrite", { { "path", A::Text }, { "token", A::U64 }, { "text", A::Text }, { "bytes", A::U64 } },
            [&store](Host&, const Args& a) { return store.rewrite(a.text(0), a.u64(1), a.text(2), a.u64(3)); } },
        { "journal_remove", { { "path", A::Text }, { "token", A::U64 } },
            [&store](Host&, const Args& a) { return store.remove(a.text(0), a.u64(1)); } },
        { "journal_find", { { "path", A::Text } }, [&store](Host&, const Args& a) { return store.find(a.text(0)); } },
        { "journal_read", { { "path", A::Text }, { "offset", A::U64 }, { "max", A::U64 } },
            [&store](Host&, const Args& a) { return store.read(a.text(0), a.u64(1), a.u64(2)); } },
        { "journal_source", { { "path", A::Text } },
            [&store](Host&, const Args& a) { return store.source(a.text(0)); } },
        { "journal_set_aside", { { "path", A::Text } },
            [&store](Host&, const Args& a) { return store.setAsideJournal(a.text(0)); } },
        { "journal_pending", {}, [&store](Host&, const Args&) { return store.pending(); } },
    };
}

} // namespace voxtrel::host::journal
