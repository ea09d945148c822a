#pragma once

#include "ai/AITypes.h"
#include "ui/settings/SettingsTab.h"
#include "ui/settings/SettingsMail.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qb {

class AISettings;
class AIService;
class AppLock;
class AppearanceController;
class MailPreferences;
class TranslationLanguages;
class UserDefaults;
struct MailAccount;

// The sync engine as the Sync pane sees it. The application fills it over
// the engine; without a link (no service to sync with) the pane says so.
class SyncLink : public QObject {
    Q_OBJECT
public:
    enum class State { synced, failed, off, syncing };
    struct Status {
        State state = State::off;
        double syncedAt = 0;   // seconds since 1970, for synced
        QString message;       // for failed
    };
    struct Peer {
        QString id, name, platform;
        double updated = 0;    // seconds since 1970
    };
    using QObject::QObject;

    virtual bool isOn() const = 0;
    virtual Status status() const = 0;
    virtual QList<Peer> peers() const = 0;
    // The 32 bytes of the group's key while sync is on.
    virtual std::optional<QByteArray> key() const = 0;
    virtual QString deviceName() const = 0;
    virtual void adoptKey(const QByteArray &key) = 0;
    virtual QCoro::Task<void> syncNow() = 0;
    virtual QCoro::Task<void> join(QByteArray key) = 0;
    virtual QCoro::Task<void> turnOff() = 0;

signals:
    void changed();
};

// What the panes of the settings window reach of the application. The
// preferences and the user defaults are always there; a service that is
// absent is a feature this build does not have yet, and the pane that needs
// it says so.
struct SettingsContext {
    MailPreferences *preferences = nullptr;
    UserDefaults *defaults = nullptr;
    SettingsMail mail;
    std::shared_ptr<AISettings> aiSettings;
    std::shared_ptr<AIService> aiService;
    AIMode aiMode = AIMode::proxyWithBYOK;
    AppLock *lock = nullptr;
    AppearanceController *appearance = nullptr;
    SyncLink *sync = nullptr;
    // The languages a message can be translated into; none: only the
    // computer's own is offered.
    TranslationLanguages *translationLanguages = nullptr;

    // The application's facts.
    QString appName = QStringLiteral("Quillbox");
    QString version;
    QString build;
    QString supportEmail;
    QString siteHost;
    QString trackingHost = QStringLiteral("t.quillbox.app");
    QString executablePath;
    // Where the chosen app icon is written for the desktop; empty: the usual place.
    QString appIconFile;

    // Operations of the application; none: not in this build.
    std::function<void()> openFeedback;
    std::function<void()> showWhatsNew;
    std::function<void()> editSidebar;
    std::function<void(const MailAccount &account)> editAccount;
    std::function<void()> mcpAccessTurnedOn;
    std::function<QCoro::Task<bool>(bool on)> setUsesAppleContacts;
    std::function<void(const QString &storedChoice, double volume)> playSound;
    std::function<void(int which)> showNotchExample;   // 0 example, 1 code, 2 link, 3 confirmation, 4 open
    std::function<void(bool on)> applyUsageData;
    std::function<bool()> launchesAtLogin;
    std::function<void(bool on)> setLaunchesAtLogin;
    // Whether the desktop lets the mail windows leave the taskbar; none: it doesn't.
    std::function<bool()> canHideFromTaskbar;
    // Whether the desktop has a system tray for the status icon; none: it has.
    std::function<bool()> hasSystemTray;
    std::function<bool()> isDefaultMailApp;
    std::function<QCoro::Task<void>()> makeDefaultMailApp;
    std::function<bool()> installsUpdates;             // none: no update service
    std::function<void(bool on)> setInstallsUpdates;
    std::function<QString()> updateMenuTitle;
    std::function<void()> checkForUpdates;
    std::function<bool(const QString &accountID)> chooseRailPicture;
    std::function<void(const QString &accountID)> removeRailPicture;
    std::function<QString()> clipboardText;
    // Puts text on the clipboard; `secret` marks it for clipboard managers.
    std::function<void(const QString &text, bool secret)> copyText;
    // Asks a yes-or-no question over the pane; true when the user agreed.
    // None: a message box.
    std::function<bool(QWidget *over, const QString &title, const QString &text, const QString &yes, bool destructive)>
        confirm;
    // Tells the user something went wrong or was refused; none: a message box.
    std::function<void(QWidget *over, const QString &title, const QString &text)> tell;
    // The clock copied links are cleared by (tests give their own).
    std::function<void(std::chrono::milliseconds after, QObject *context, std::function<void()> run)> later;

    // Counts the Contacts switch's changes, across every open window: an
    // answer to an older change than the last one is not taken.
    std::shared_ptr<quint64> contactsChange = std::make_shared<quint64>(0);

    // The pane the window shows, held by the application.
    std::function<SettingsTab()> tab;
    std::function<void(SettingsTab)> setTab;
};

} // namespace qb
