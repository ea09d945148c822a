#include "app/AppMain.h"
#include "app/LaunchMode.h"
#include "platform/base/Logging.h"

#include <QDir>

int main(int argc, char **argv)
{
    qb::installLogging();
    // Chosen before any application object exists: the helper and the
    // server run without a display.
    const auto choice = qb::launchMode(qb::processArguments(argc, argv), QDir::currentPath());
    if (choice.mode != qb::LaunchChoice::Mode::application)
        return qb::runHeadless(choice, argc, argv);
    return qb::runApplication(argc, argv);
}
