/*
 * Pins the process's time zone and default locale, unless the run is kept to another folder's
 * tests.
 */
#include "support/CalendarEnvironment.h"

#include "support/TestFolder.h"

#include <QLocale>
#include <QtGlobal>

namespace qb::test {

CalendarEnvironment::CalendarEnvironment(const char *file)
{
    if (!runsTestsOfFolder(file))
        return;
    qputenv("TZ", "Europe/Berlin");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace qb::test
