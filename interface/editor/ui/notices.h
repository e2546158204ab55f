#pragma once

#include <QString>

namespace voxtrel::editor {

// What flows, panels and dialogs tell the user in passing: one short line at a time, which
// replaces the previous one. The window's notification line implements it; tests may
// record instead.
class Notices {
public:
    static constexpr int kDefaultDurationMs = 2500;

    virtual ~Notices() = default;
    // `type` is "info", "warning" or "error"; a duration that is not above 0 is the default.
    virtual void notify(const QString& text, const QString& type, int durationMs) = 0;

    void notify(const QString& text) { notify(text, QStringLiteral("info"), kDefaultDurationMs); }
    void notify(const QString& text, const QString& type) { notify(text, type, kDefaultDurationMs); }
    void notify(const QString& text, int durationMs) { notify(text, QStringLiteral("info"), durationMs); }
};

} // namespace voxtrel::editor
