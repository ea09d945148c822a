// Calendar tests read times in Berlin and words in US English, whatever
// the machine's own zone and language (and only they: the executable holds
// other folders' tests too).

#include "support/TestFolder.h"

#include <QLocale>
#include <QtGlobal>

namespace {

struct CalendarEnvironment {
    CalendarEnvironment()
    {
        if (!qb::test::runsTestsOfFolder(__FILE__))
            return;
        qputenv("TZ", "Europe/Berlin");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

const CalendarEnvironment environment;

} // namespace
