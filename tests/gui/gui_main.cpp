// GUI tests run with a real QApplication on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test stores (preferences, window state) may reach the user's own folders.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // The automatic update check after start asks this machine, never the product's feed.
    if (qEnvironmentVariableIsEmpty("VOXTREL_UPDATE_ENDPOINT"))
        qputenv("VOXTREL_UPDATE_ENDPOINT", "https://127.0.0.1:9/releases/latest/download/latest.json");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
