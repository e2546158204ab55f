#pragma once

// The window's interface over a real in-process host, in a window of its own, with a
// private folder for the test's files; every host command it calls is recorded.

#include "host/host.h"
#include "host/shellhooks.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/window/appview.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace voxtrel::test {

// The window shell as the host sees it: events go to the bridge, the restart is recorded
// (or fails with `restartError`), exits do nothing.
class TestShell : public host::ShellHooks {
public:
    void exitApplication(int) override { }
    std::optional<std::string> setMenuLanguage(const std::string&) override { return std::nullopt; }
    void emitEvent(const std::string& name, const host::Json& payload) override
    {
        if (bridge)
            bridge->deliverEvent(name, payload);
    }
    std::optional<std::string> restartApplication() override
    {
        if (restartError)
            return restartError;
        ++restarts;
        return std::nullopt;
    }
    editor::HostBridge* bridge = nullptr;
    std::optional<std::string> restartError;
    int restarts = 0;
};

class AppViewTest : public ::testing::Test {
protected:
    AppViewTest()
        : m_host({ "voxtrel" }, &m_shell)
        , m_bridge([this](std::string_view name, host::Json args) {
            {
                std::lock_guard lock(m_callsMutex); // the update commands call from threads of their own
                m_calls.emplace_back(name);
            }
            // A load held here waits on the worker before it reads anything.
            while (name == "get_file_size" && m_holdLoads.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (m_failing.count(std::string(name)))
                return host::CommandResult::fail("Befehl fehlgeschlagen: " + std::string(name));
            return m_host.call(name, std::move(args));
        })
    {
        // Settings and the interface's own writes stay below the test's folder.
        ::setenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit().constData(), 1);
        m_shell.bridge = &m_bridge;
        editor::WriteScope::setForTesting(editor::WriteScope({ m_dir.path() }));
        m_window.resize(1000, 700);
        m_view = new window::AppView(&m_bridge, &m_window);
        m_view->resize(1000, 700);
    }
    ~AppViewTest() override
    {
        m_holdLoads = false;
        editor::WriteScope::setForTesting(std::nullopt);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    QString file(const char* name, const std::string& content)
    {
        QString path = m_dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << content;
        return path;
    }

    // Answers the open unsaved-changes question with the button of `choice`.
    void answer(const char* choice)
    {
        editor::ChoiceDialog* dialog = nullptr;
        // A dialog answered a moment ago may still await its deferred deletion: take the open one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* d : m_window.findChildren<editor::ChoiceDialog*>())
                    if (d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            },
            5000));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("chooseDialogTitle"))->text(),
            QStringLiteral("Ungespeicherte Änderungen"));
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("choice_") + QString::fromLatin1(choice));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(1);
    }
    bool called(const char* command) const
    {
        return std::find(m_calls.begin(), m_calls.end(), command) != m_calls.end();
    }

    QTemporaryDir m_dir;
    std::mutex m_callsMutex;
    std::vector<std::string> m_calls;
    // Host commands that fail here, with a message naming them.
    std::set<std::string> m_failing;
    // While set, every load waits before its first read.
    std::atomic<bool> m_holdLoads { false };
    TestShell m_shell;
    host::Host m_host;
    editor::HostBridge m_bridge;
    QWidget m_window;
    window::AppView* m_view;
};

} // namespace voxtrel::test
