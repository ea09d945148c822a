#pragma once

#include "ui/window/FrameShell.h"

#include <functional>

namespace qb {

class AppCalendar;
class AppOrganizer;
class AppServices;
class Composers;
class ScreenshotWindows;
class UpdateManager;
class WindowCommands;
class WindowNavigation;

// The main window frame's view of the application: navigation, palettes,
// composing and the application's commands. What the application can't do
// yet changes nothing and the window's notice says so.
class AppFrameShell : public FrameShell {
    Q_OBJECT
public:
    // What only the frame asks of the application, besides the windows' commands.
    class Commands {
    public:
        // Brings the main window forward on the first message of all inboxes;
        // nothing without accounts.
        virtual void goToAllInboxes() = 0;
        virtual void openCommandPalette() = 0;
        virtual void openLabelPalette() = 0;
        // A new message with the files attached; it counts as unsaved from the start.
        virtual QCoro::Task<void> composeWithFiles(QStringList paths) = 0;
        // Whether openSelectedDraft would open something now, and opening it.
        virtual bool opensSelectedDraft() const = 0;
        virtual void openSelectedDraft() = 0;
        // Calls `changed` when another selected draft was opened, while `context` lives.
        virtual void whenOpenedDraftChanged(QObject *context, std::function<void()> changed) = 0;
        virtual void pinMessageToDesktop(const QString &messageID) = 0;
        // False when there is nowhere to transfer accounts to.
        virtual bool openPhoneTransfer() = 0;

    protected:
        ~Commands() = default;
    };
    // What the shell acts through; all of it outlives the shell, which the
    // frame's views reach only while the frame is there.
    struct Parts {
        WindowCommands &windows;
        Commands &commands;
        Composers &composers;
        WindowNavigation &navigation;
        // The application's name and the mail store.
        const AppServices &services;
        AppCalendar &calendar;
        AppOrganizer &organizer;
        UpdateManager &updates;
        ScreenshotWindows &screenshots;
    };
    explicit AppFrameShell(const Parts &parts, QObject *parent = nullptr);

    QString appName() const override;

    Screen screen() const override;
    void setScreen(Screen screen) override;
    void presentMainWindow() override;
    void goToAllInboxes() override;

    bool showsSearchPalette() const override;
    void setShowsSearchPalette(bool shown) override;
    std::optional<QStringList> movePaletteMessages() const override;
    std::optional<QStringList> labelPaletteMessages() const override;
    void toggleSearchPalette() override;
    void openCommandPalette() override;
    void openMovePalette(const QStringList &ids) override;
    void closeMovePalette() override;
    void openLabelPalette() override;

    QCoro::Task<void> composeFor(ComposeKind kind, std::optional<QString> messageID) override;
    QCoro::Task<void> composeWithFiles(QStringList paths) override;
    QCoro::Task<void> sendAgain(QString messageID) override;
    QCoro::Task<void> forwardAsOriginal(QString messageID) override;
    bool isComposingInline() const override;
    bool opensSelectedDraft() const override;
    void closeInlineComposer(bool saving) override;
    void openSelectedDraft() override;

    void addToCalendar(const QString &messageID) override;
    void showRawSource(const QString &messageID) override;
    void keepAsReminder(const QString &messageID) override;
    void addToDesktop(const QString &messageID) override;
    void openScreenshot(const QString &messageID) override;
    QCoro::Task<void> printMessages(QStringList messageIDs) override;

    bool hasCalendarFromMessage() const override;
    void clearCalendarFromMessage() override;
    QCoro::Task<void> composeInvitation(QVariant draft) override;

    bool editsSidebar() const override;
    void setEditsSidebar(bool shown) override;

    void openSettings(const QString &pane) override;
    void openFeedback() override;
    void openPhoneTransfer() override;
    QCoro::Task<void> showWhatsNew() override;
    QString updateMenuTitle() const override;
    bool updateAvailable() const override;
    bool updateReadyToInstall() const override;
    void checkForUpdates() override;
    void quit() override;

private:
    Parts m_parts;
};

} // namespace qb
