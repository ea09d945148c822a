#pragma once

#include "ui/screenshots/ScreenshotPage.h"
#include "ui/kit/SenderBadge.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

class MailMessage;
class ScreenshotEditor;
class ScreenshotModel;

// What a screenshot window takes from the application.
struct ScreenshotContext {
    std::function<bool()> blocksTrackers = [] { return true; };
    std::function<bool()> loadsRemoteImages = [] { return true; };
    // The application's look: dark or light.
    std::function<bool()> isDark = [] { return false; };
    // The sender's picture as a PNG data: URL; none leaves it out.
    std::function<std::optional<QString>(const MailAddress &address, bool dark)> senderPicture;
    // The application's icon as a PNG data: URL.
    std::function<std::optional<QString>()> appIcon;
    // The stored message with an id, if the store still has it.
    std::function<std::optional<MailMessage>(const QString &id)> findMessage;
};

// The page parts of a message: everything but the frame, on the GUI thread.
ScreenshotPage::Parts screenshotHeader(const MailMessage &message, const ScreenshotContext &context, bool dark);
// The sender's badge at 38 points, drawn at twice the size, as a PNG data: URL.
std::optional<QString> senderBadgePicture(const MailAddress &address, bool dark,
                                          const SenderBadge::PictureSource &pictures = {});
std::optional<QString> pngDataURL(const QImage &image);
// The date as the card shows it: abbreviated date and short time.
QString screenshotDate(const QDateTime &date, const QLocale &locale = QLocale());

// One screenshot window: the editor over a model of the message, its page
// loaded into a web view of its own once the page is made (off the GUI
// thread), and the connection to the page undone when the window closes.
class ScreenshotWindowController : public QWidget {
    Q_OBJECT
public:
    ScreenshotWindowController(MailMessage message, ScreenshotContext context, bool allowsRemoteContent,
                               std::function<void(ScreenshotWindowController *)> onClose, QWidget *parent = nullptr);
    ~ScreenshotWindowController() override;

    ScreenshotModel *model() const { return m_model; }
    ScreenshotEditor *editor() const { return m_editor; }
    // The content size for a screen's available area (none: no screen).
    static QSize contentSize(const std::optional<QSize> &available);
    static QString titleFor(const QString &subject);
    // Ends when the page was loaded and ready, or the start gave up.
    bool isStarted() const { return m_started; }

    // The wait before the editor shows the page even if it never said it
    // was ready; tests shorten it.
    static std::chrono::milliseconds &readyLimit();

signals:
    void started();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> loadPage();

    ScreenshotContext m_context;
    bool m_allowsRemote;
    std::function<void(ScreenshotWindowController *)> m_onClose;
    ScreenshotModel *m_model;
    ScreenshotEditor *m_editor;
    bool m_started = false;
    bool m_closed = false;
    int m_ownResizes = 0;
};

// The open screenshot windows, in opening order; a new window for every request.
class ScreenshotWindows : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotWindows(ScreenshotContext context, QObject *parent = nullptr);
    ~ScreenshotWindows() override;

    ScreenshotWindowController *open(const MailMessage &message, bool allowsRemoteContent);
    // The application's entry: the stored message by id, the remote-content
    // choice or the setting; nothing when the message is gone.
    ScreenshotWindowController *open(const QString &messageID, std::optional<bool> allowsRemoteContent);
    void remove(ScreenshotWindowController *controller);
    QList<ScreenshotWindowController *> controllers() const;

private:
    ScreenshotContext m_context;
    QList<QPointer<ScreenshotWindowController>> m_controllers;
};

} // namespace qb
