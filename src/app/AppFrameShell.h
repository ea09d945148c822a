#pragma once

#include "ui/window/FrameShell.h"

#include <QPointer>

namespace qb {

class AppState;

// The main window frame's view of the application state: navigation,
// palettes, composing and the application's commands. What the application
// can't do yet (calendars...) changes nothing and the
// window's notice says so.
class AppFrameShell : public FrameShell {
    Q_OBJECT
public:
    explicit AppFrameShell(AppState *state, QObject *parent = nullptr);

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
    void tellNotAvailable(const QString &action);

    QPointer<AppState> m_state;
};

} // namespace qb
