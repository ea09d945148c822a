#pragma once

// What the main window frame reads and asks of the application state
// (AppState). The shell implements it; tests use a fake.

#include "ui/window/FrameTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace qb {

class FrameShell : public QObject {
    Q_OBJECT
public:
    enum class ComposeKind { newMessage, reply, replyAll, forward };

    using QObject::QObject;

    virtual QString appName() const = 0;

    // ---- navigation ----
    virtual Screen screen() const = 0;
    // Changes only when different; leaving mail clears the message selection.
    virtual void setScreen(Screen screen) = 0;
    virtual void presentMainWindow() = 0;
    virtual void goToAllInboxes() = 0;

    // ---- palettes ----
    virtual bool showsSearchPalette() const = 0;
    virtual void setShowsSearchPalette(bool shown) = 0;
    virtual std::optional<QStringList> movePaletteMessages() const = 0;
    virtual std::optional<QStringList> labelPaletteMessages() const = 0;
    virtual void toggleSearchPalette() = 0;
    virtual void openCommandPalette() = 0;
    virtual void openMovePalette(const QStringList &ids) = 0;
    virtual void closeMovePalette() = 0;
    virtual void openLabelPalette() = 0;

    // ---- composing ----
    virtual QCoro::Task<void> composeFor(ComposeKind kind, std::optional<QString> messageID) = 0;
    // A new message with these files attached (a drop on New Message).
    virtual QCoro::Task<void> composeWithFiles(QStringList paths) = 0;
    virtual QCoro::Task<void> sendAgain(QString messageID) = 0;
    virtual QCoro::Task<void> forwardAsOriginal(QString messageID) = 0;
    // An inline composer is open in the main window.
    virtual bool isComposingInline() const = 0;
    // The selection names a draft about to open in the inline composer.
    virtual bool opensSelectedDraft() const = 0;
    virtual void closeInlineComposer(bool saving) = 0;
    virtual void openSelectedDraft() = 0;

    // ---- one message ----
    virtual void addToCalendar(const QString &messageID) = 0;
    virtual void showRawSource(const QString &messageID) = 0;
    virtual void keepAsReminder(const QString &messageID) = 0;
    // Pins the message to the desktop as a note window.
    virtual void addToDesktop(const QString &messageID) = 0;
    virtual void openScreenshot(const QString &messageID) = 0;
    virtual QCoro::Task<void> printMessages(QStringList messageIDs) = 0;

    // ---- an event read from a message, edited in a sheet of the main window ----
    virtual bool hasCalendarFromMessage() const = 0;
    virtual void clearCalendarFromMessage() = 0;
    // Writes the invitation of a finished event to its guests.
    virtual QCoro::Task<void> composeInvitation(QVariant draft) = 0;

    // ---- the sidebar editor sheet ----
    virtual bool editsSidebar() const = 0;
    virtual void setEditsSidebar(bool shown) = 0;

    // ---- application ----
    // Brings the application forward and opens the settings window at the
    // pane named ("general", "appearance"...); an empty name keeps its pane.
    virtual void openSettings(const QString &pane) = 0;
    virtual void openFeedback() = 0;
    virtual void openPhoneTransfer() = 0;
    virtual QCoro::Task<void> showWhatsNew() = 0;
    // "Restart to Update", "Update Available…" or "Check for Updates…".
    virtual QString updateMenuTitle() const = 0;
    virtual bool updateAvailable() const = 0;
    virtual bool updateReadyToInstall() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void quit() = 0;

signals:
    void screenChanged();
    void palettesChanged();
    void composingChanged();
    void calendarFromMessageChanged();
    void editsSidebarChanged();
    void updatesChanged();
};

} // namespace qb
