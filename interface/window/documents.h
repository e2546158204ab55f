#pragma once

// What the window asks of whoever keeps its documents: the workspace's tabs, or, in a
// window without them, the window's one document. The window's open action, its exit flow
// and its start go through this, so that a window with tabs and one without behave alike
// up to where the documents are kept.

#include "interface/editor/io/model/loader.h"

#include <QString>

#include <functional>

namespace voxtrel::window {

class Documents {
public:
    virtual ~Documents() = default;
    // Opens a file, or shows the document that has it (or is loading it).
    virtual void open(const QString& path) = 0;
    // Opens a document made here (a transformation's result, a response) as if it had been
    // loaded: without a file, modified.
    virtual void openResult(editor::LoadResult result, qint64 elapsedMs) = 0;
    // Before the window goes: asks about every modified document; `then(true)`: it may go.
    virtual void confirmAllSaved(std::function<void(bool)> then) = 0;
    // Runs once, a moment after the window started: the start-up file, or what was open.
    virtual void start() = 0;
    // A file that is open or being opened (the offers of unsaved edits on start skip it).
    virtual bool isOpen(const QString& path) const = 0;
};

} // namespace voxtrel::window
