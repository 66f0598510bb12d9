// The test programs' main: a QApplication on the offscreen platform (unless
// the environment names another), C number formatting for libmpv, GoogleTest.
// A clip that takes a turn the media engine's table of states does not have
// fails the test it happens in, whichever test that is.

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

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
    return RUN_ALL_TESTS();
}
