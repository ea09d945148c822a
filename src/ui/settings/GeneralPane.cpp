/*
 * Builds the settings pane that ties the application to the desktop, and carries each change out
 * through callbacks in the shared context or values in the preferences. The constructor lays the
 * sections out once, with reader and writer functions that the controls call later. A callback
 * that isn't set leaves its control disabled or its section out. Two answers, the update choice
 * and the default mail app, are cached in the pane, and the rows read the cache. Becoming the
 * default mail app is a coroutine, which may finish after the pane is gone.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/base/StartTask.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/Palette.h"
#include "ui/reading/MailHistory.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

namespace qb {

namespace {

// The language the application runs in, named in itself.
QString currentLanguageName()
{
    // A default-made QLocale is the application's default locale, which is the system's unless the
    // program has set another.
    QLocale locale;
    // The C and POSIX locales name no language: the program speaks English there.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // The native name can be empty for a language Qt has no own name for; the English name then
    // stands in.
    QString name = locale.nativeLanguageName();
    if (name.isEmpty())
        name = QLocale::languageToString(locale.language());
    // Many languages write their own name in lower case, so only the first letter is raised:
    // "français" becomes "F" + "rançais". The rest keeps its case.
    return name.left(1).toUpper() + name.mid(1);
}

// What ties the application to the computer: login, updates, mail kept,
// the language, the default mail app, feedback on actions, the tray and dock.
class GeneralPane : public SettingsPane {
public:
    explicit GeneralPane(SettingsContext &c) : SettingsPane(SettingsTab::general, c)
    {
        const QString name = c.appName;
        section();
        // The reader tests that the callback is set before calling it, since calling an empty
        // std::function throws. With no callback the switch reads as off.
        auto *login = toggle(
            settingsLabel(SettingsLabel::launchAtLogin), [this] { return context().launchesAtLogin && context().launchesAtLogin(); },
            [this](bool on) {
                if (context().setLaunchesAtLogin)
                    context().setLaunchesAtLogin(on);
                // The switch shows what the desktop holds after the attempt.
                refresh();
            });
        // Without a way to write the setting the switch can't be used, and the note below it says
        // why.
        login->setEnabled(bool(c.setLaunchesAtLogin));
        if (!c.setLaunchesAtLogin)
            notAvailable(settingsText("Starting at login isn't in this version yet."));

        // The whole section depends on the reader callback, tested once while the pane is built.
        if (c.installsUpdates) {
            section(settingsLabel(SettingsLabel::softwareUpdate));
            // The switch reads this cached answer, not the callback, so a refresh doesn't pick up
            // a change made elsewhere while the pane is open.
            m_installs = c.installsUpdates();
            toggle(
                settingsLabel(SettingsLabel::installUpdates), [this] { return m_installs; },
                [this](bool on) {
                    m_installs = on;
                    // The setter is called only for a real change. If updates are already
                    // installed and the switch reports on, nothing is written.
                    if (context().installsUpdates && on != context().installsUpdates() && context().setInstallsUpdates)
                        context().setInstallsUpdates(on);
                });
            footer(settingsText("On, %1 downloads a new version in the background and installs it when you quit; Restart "
                                "to Update in the menu installs it at once. Off, %1 tells you when a new version is out "
                                "and installs it when you choose.")
                       .arg(name));
        }

        // The history section dereferences the mail's history object, so it can only be made when
        // there is mail.
        if (c.mail) {
            section();
            auto *history = new MailHistorySection(*c.mail.history, prefs());
            markSetting(history->picker(), QStringLiteral("mailHistory"));
            row(history);
        }

        section();
        auto *language = new QLabel(currentLanguageName());
        language->setTextFormat(Qt::PlainText);
        language->setObjectName(QStringLiteral("languageName"));
        setInk(language, Palette::secondaryText);
        row(settingsLabel(SettingsLabel::language), language);
        footer(settingsText("%1 follows your desktop's language. To use another one, change the language in your "
                            "desktop's settings and open %1 again.")
                   .arg(name));

        section();
        // Asked once here and again after an attempt to become the default. The two visibility
        // tests below read the cached answer.
        m_isDefault = c.isDefaultMailApp && c.isDefaultMailApp();
        auto *isDefault = new QLabel(name);
        isDefault->setTextFormat(Qt::PlainText);
        auto *makeButton = button(settingsText("Make %1 the Default…").arg(name), [this] { makeDefault(); });
        makeButton->setEnabled(bool(c.makeDefaultMailApp));
        row(settingsLabel(SettingsLabel::defaultMailApp), line({isDefault, makeButton}, 8));
        // The label and the button have opposite tests, so just one of them shows: the name when
        // the application is the default, the button otherwise.
        showWhen(isDefault, [this] { return m_isDefault; });
        showWhen(makeButton, [this] { return !m_isDefault; });
        footer(settingsText("Email links in your browser and other apps open in %1.").arg(name));

        section();
        // No touchpad here gives a tap back: off, whatever is stored.
        auto *feel = toggle(settingsLabel(SettingsLabel::feelActions), [] { return false; }, [](bool) {});
        markSetting(feel, QStringLiteral("feelsActions"));
        feel->setEnabled(false);
        notAvailable(settingsText("Touchpads on this desktop can't tap back, so there is nothing to feel: the setting is "
                                  "kept for a computer where it can."));

        section(settingsLabel(SettingsLabel::trayAndTaskbar));
        // While the window is out of the taskbar the tray icon stands for the
        // application: it can't be taken away.
        const auto hidden = [this] { return prefs().hidesDockIcon() && canHideFromTaskbar(); };
        auto *tray = toggle(settingsLabel(SettingsLabel::showInTray), "showsMenuBarItem");
        // The switch is locked by what is in force, not by the stored choice alone. With hiding
        // stored but not possible, as on Wayland, hidden() is false and the tray switch stays
        // usable.
        enableWhen(tray, [hidden] { return !hidden(); });
        auto *count = picker(
            settingsLabel(SettingsLabel::unreadCountFor),
            [this] {
                // An invalid QVariant stands for all inboxes, and the accounts follow with their
                // ids. The list comes from a function, so it can be made again when the accounts
                // change.
                QList<Choice> list{{settingsText("All Inboxes"), QVariant()}};
                if (context().mail)
                    for (const auto &a : context().mail.directory->accounts())
                        list.append({a.displayName(), a.id});
                return list;
            },
            [this] { return prefs().value(QStringLiteral("menuBarCountAccountID")); },
            [this](const QVariant &v) { prefs().setValue(QStringLiteral("menuBarCountAccountID"), v); });
        markSetting(count, QStringLiteral("menuBarCountAccountID"));
        enableWhen(count, [this] { return prefs().showsMenuBarItem(); });
        // The reader is the same test that locks the tray switch, so this switch shows off
        // wherever hiding isn't possible, even if the stored choice is on.
        auto *dock = toggle(
            settingsLabel(SettingsLabel::hideFromTaskbar), hidden,
            [this](bool on) {
                // The tray icon is turned on before the window leaves the taskbar, so the
                // preferences don't pass through a state with neither. Turning hiding off leaves
                // the tray choice as it is.
                if (on)
                    prefs().setShowsMenuBarItem(true);
                prefs().setHidesDockIcon(on);
            });
        markSetting(dock, QStringLiteral("hidesDockIcon"));
        enableWhen(dock, [this] { return canHideFromTaskbar(); });
        // Wayland's taskbars list every window; the stored choice waits for an X11 session.
        auto *cannot = notAvailable(settingsText("On Wayland the taskbar lists every open window, and no program can leave "
                                                 "its own out: the switch works in an X11 session."));
        showWhen(cannot, [this] { return !canHideFromTaskbar(); });
        // Out of the taskbar with no tray to stand for it, a minimised window
        // has nothing left to click.
        auto *noTray = notAvailable(settingsText("This desktop has no system tray: with the window hidden from the "
                                                 "taskbar, a minimised window can only be reached by starting %1 again.")
                                        .arg(name));
        // Shown only when the window is really hidden and the desktop reports no tray. Without a
        // callback to ask, the note stays away.
        showWhen(noTray, [this, hidden] { return hidden() && context().hasSystemTray && !context().hasSystemTray(); });
        footer(settingsText("The tray icon shows how much is unread; its menu starts with the login codes and sign-in "
                            "links that just arrived, and a click opens the window. With the window hidden from the "
                            "taskbar, %1 lives in the tray: its icon opens the window, and the window switcher may pass "
                            "it by. Where the desktop has no system tray, nothing shows there.")
                   .arg(name));
    }

private:
    // No callback counts as not possible, which locks the taskbar switch and shows the Wayland
    // note.
    bool canHideFromTaskbar() const { return context().canHideFromTaskbar && context().canHideFromTaskbar(); }

    void makeDefault()
    {
        if (!context().makeDefaultMailApp)
            return;
        // The coroutine gets a guarded pointer and its own copy of the callback, so it doesn't
        // rely on the pane living until the desktop answers.
        startTask(becomeDefault(QPointer<GeneralPane>(this), context().makeDefaultMailApp));
    }

    // Static, with both arguments by value: they are kept in the coroutine's frame across the
    // wait. A member coroutine would hold a bare `this`, which dangles if the pane closes
    // meanwhile. Keeping `make` there also keeps alive what the callback captured.
    static QCoro::Task<void> becomeDefault(QPointer<GeneralPane> self, std::function<QCoro::Task<void>()> make)
    {
        auto making = make();
        // The pane may be deleted during this wait, so `self` has to be tested before anything in
        // it is touched.
        co_await making;
        if (!self)
            co_return;
        // Only what the desktop really holds now.
        self->m_isDefault = self->context().isDefaultMailApp && self->context().isDefaultMailApp();
        // The refresh comes after the new answer is stored, so that the label and the button are
        // chosen from it.
        self->refresh();
    }

    // What the update switch shows: read when the pane is built, then changed by the switch alone.
    bool m_installs = false;
    bool m_isDefault = false;
};

} // namespace

SettingsPane *makeGeneralPane(SettingsContext &context)
{
    return new GeneralPane(context);
}

} // namespace qb
