#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "support/PrivateBus.h"
#include "platform/base/AppPaths.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qb::test::keepToTestFolder();
    // Before anything could reach a bus: the session bus is the process's own.
    qb::test::PrivateBus::startSession();
    QCoreApplication app(argc, argv);
    // A test outside the path fixture still never writes into the real home.
    QTemporaryDir paths;
    qb::AppPaths::setRoot(paths.path());
    return RUN_ALL_TESTS();
}
