#pragma once

// What every flow over a document session works with: the host, the one operation queue,
// the notices, the files the sessions hold, the file dialogs, the tree (whose inline editor
// commits before a question) and the window that questions open over. The window root
// makes one and hands it to each flow; no flow knows the editor.

#include "host/api/hostcall.h"

class QWidget;

namespace voxtrel::editor {

class FileChooser;
class HostBridge;
class Notices;
class OpenFiles;
class OperationQueue;
class TreeView;

struct FlowServices {
    HostBridge* host = nullptr;
    OperationQueue* queue = nullptr;
    Notices* notices = nullptr;
    OpenFiles* files = nullptr;
    FileChooser* chooser = nullptr;
    TreeView* tree = nullptr;
    QWidget* window = nullptr;

    // The host's commands for work on the queue's worker; safe after the bridge is gone.
    HostCall hostCall() const;
    // Typed text belongs to the document it was typed into: commits it before a question.
    void commitTyping() const;
};

} // namespace voxtrel::editor
