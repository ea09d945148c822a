#pragma once

#include "calendar/CalendarBook.h"
#include "calendar/CalendarContext.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/LocalCalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TextPrinting.h"
#include "support/servers/EdsCalendarServer.h"

#include <QTemporaryDir>
#include <QUuid>
#include <ostream>


namespace qb {
inline void PrintTo(const Date &d, std::ostream *os) { *os << d.toISO8601().toStdString(); }
} // namespace qb

namespace qb::test {

// Every calendar test reads times in Berlin and words in US English.
inline const QTimeZone berlin("Europe/Berlin");

inline Date at(int y, int m, int d, int h = 0, int min = 0, const QTimeZone &zone = berlin)
{
    return *CalendarContext{zone, QLocale(QLocale::English, QLocale::UnitedStates), Qt::Monday}.at(QDate(y, m, 1).addDays(d - 1), QTime(h, min));
}

// An iCalendar object from its lines, each ended by CRLF.
inline QByteArray crlf(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"; }

inline CalendarContext berlinCalendar()
{
    CalendarContext c;
    c.zone = berlin;
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    c.firstDay = Qt::Monday;
    return c;
}

// A calendar book over one of the two stores: our files, or a real
// Evolution Data Server with a calendar of the test's own.
class BookOverStore {
public:
    bool open(const QString &kind, QString *why)
    {
        if (kind == QLatin1String("eds")) {
            auto &server = EdsCalendarServer::shared();
            if (!server.start()) {
                *why = server.error();
                return false;
            }
            auto eds = EdsCalendarStore::connect(why);
            if (!eds)
                return false;
            calendarID = eds->createCalendar(QStringLiteral("Book ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                                             StoreColor{0.3, 0.5, 0.7}, QStringLiteral("local-stub"));
            // Only this test's calendar is shown.
            for (const auto &c : eds->calendars())
                if (c.id != calendarID)
                    hidden.append(c.id);
            store = std::shared_ptr<CalendarStore>(std::move(eds));
        } else {
            auto local = std::make_shared<LocalCalendarStore>(dir.path() + QStringLiteral("/calendars"));
            calendarID = *local->defaultCalendarID();
            store = local;
        }
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        defaults->set(QString::fromLatin1(CalendarBook::hiddenKey), hidden);
        book = std::make_unique<CalendarBook>(store, *defaults);
        book->refreshAccess();
        return true;
    }

    QTemporaryDir dir;
    std::shared_ptr<CalendarStore> store;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarBook> book;
    QString calendarID;
    QStringList hidden;
};

} // namespace qb::test
