#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "support/PrivateBus.h"
#include "platform/base/AppPaths.h"
#include "ui/kit/KitLook.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qb::test::keepToTestFolder();
    // Before anything could reach a bus: the session bus is the process's own.
    qb::test::PrivateBus::startSession();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // A test outside the path fixture still never writes into the real home.
    QTemporaryDir paths;
    qb::AppPaths::setRoot(paths.path());
    // The look the views of a test read, as the program's root installs its
    // own; a test that builds the services has theirs for their life.
    qb::KitLook look;
    return RUN_ALL_TESTS();
}
