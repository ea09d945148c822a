// Calendar tests read times in Berlin and words in US English, whatever
// the machine's own zone and language.

#include <QLocale>
#include <QtGlobal>

namespace {

struct CalendarEnvironment {
    CalendarEnvironment()
    {
        qputenv("TZ", "Europe/Berlin");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

const CalendarEnvironment environment;

} // namespace
