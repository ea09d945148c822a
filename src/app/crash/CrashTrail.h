#pragma once

#include "platform/base/Date.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace qb {

class UserDefaults;

// A small breadcrumb of where the user was and whether the application was
// in front, written to the user defaults at every change so that it
// survives a crash. At the next start the previous run's last mark is set
// aside as the last-run mark ("crashTrail.lastRun"). GUI thread.
class CrashTrail : public QObject {
    Q_OBJECT
public:
    struct Mark {
        QString screen;
        QString state;
        Date at;
        Date launchedAt;
        bool operator==(const Mark &) const = default;

        QByteArray encoded() const;
        static std::optional<Mark> decode(const QByteArray &json);
    };

    static constexpr const char *currentKey = "crashTrail.current";
    static constexpr const char *lastRunKey = "crashTrail.lastRun";

    CrashTrail(UserDefaults *defaults, std::function<Date()> now = [] { return Date::now(); },
               QObject *parent = nullptr);
    ~CrashTrail() override;

    // The trail the application made, if any; the type-level operations use it.
    static CrashTrail *current();
    void makeCurrent();

    // Starts once per process: the previous run's mark becomes the last-run mark.
    void start();
    void record(const std::optional<QString> &screen, const std::optional<QString> &state);
    void save();
    const std::optional<Mark> &mark() const { return m_mark; }
    UserDefaults *defaultsStore() const;

    // A screen appeared, or went: "mail", "compose", "settings", "onboarding".
    static void enter(const QString &screen);
    static void leave(const QString &screen);

    // Called with every mark written (the crash handler keeps a copy).
    std::function<void(const QByteArray &json)> onSave;

    // "crash_screen", "crash_state", "crash_run_seconds", "crash_mark_age_minutes".
    static QVariantMap propertiesOf(const Mark &mark, Date now);
    static QVariantMap lastRunProperties(UserDefaults &defaults, Date now);
    static std::optional<Mark> lastRun(UserDefaults &defaults);

private:
    QPointer<UserDefaults> m_defaults;
    std::function<Date()> m_now;
    std::optional<Mark> m_mark;
};

} // namespace qb
