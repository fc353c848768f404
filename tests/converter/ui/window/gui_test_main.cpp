// One QApplication for all the window tests of a process.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests happens at build time, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A test closes windows; the application must live on for the next one.
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
