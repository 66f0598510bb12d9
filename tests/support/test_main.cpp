// The test programs' main: a QApplication on the offscreen platform (unless
// the environment names another), C number formatting for libmpv, GoogleTest.
// A clip that takes a turn the media engine's table of states does not have
// fails the test it happens in, whichever test that is.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <clocale>
#include <cstdio>

#include "media/mpv/backend.h"

namespace {

QtMessageHandler qtHandler = nullptr;

void FailOnUnexpectedTurn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.contains("which the engine does not expect")) {
        ADD_FAILURE() << message.toStdString();
    }
    qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KESTROVANE_AO")) qputenv("KESTROVANE_AO", "null");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kestrovane");
    std::setlocale(LC_NUMERIC, "C");
    qtHandler = qInstallMessageHandler(FailOnUnexpectedTurn);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The engines' cores end off the window's thread: all of them are gone
    // before the program is, so that the leak checker sees their ends.
    if (!kestrovane::WaitForEndedEngines(std::chrono::seconds(30))) {
        std::fprintf(stderr, "a media engine's core did not end within 30 s\n");
        return 1;
    }
    return result;
}
