#pragma once

#include "mail/model/MailMessage.h"
#include "ui/screenshots/ScreenshotWebView.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace qb {

class ScreenshotWebView;

enum class ScreenshotHideStyle { stars, bar };
QString rawValue(ScreenshotHideStyle style);
std::optional<ScreenshotHideStyle> hideStyleFromRawValue(const QString &raw);
QString title(ScreenshotHideStyle style);

enum class ScreenshotTint { yellow, red, blue, green };
QString rawValue(ScreenshotTint tint);
std::optional<ScreenshotTint> tintFromRawValue(const QString &raw);
QString title(ScreenshotTint tint);
// The highlight colour sent to the page, and the ink of placed texts.
QString highlightColour(ScreenshotTint tint);
quint32 ink(ScreenshotTint tint);
QString inkText(ScreenshotTint tint);   // "#EAB308"

// One screenshot window's state and its dialogue with the page in the
// window's web view: every change of tool, style, tint or look becomes a
// one-line page command; the page's messages come back through receive.
// GUI thread.
class ScreenshotModel : public QObject {
    Q_OBJECT
public:
    enum class Tool { hide, highlight, text };

    ScreenshotModel(MailMessage message, bool dark, bool allowsRemoteContent, QObject *parent = nullptr);
    ~ScreenshotModel() override;

    const MailMessage &message() const { return m_message; }
    bool allowsRemoteContent() const { return m_allowsRemoteContent; }
    const QStringList &names() const { return m_names; }

    ScreenshotWebView *webView() const { return m_webView; }
    void setWebView(ScreenshotWebView *view);
    bool isReady() const { return m_isReady; }
    void setReady(bool ready);
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    ScreenshotHideStyle hideStyle() const { return m_hideStyle; }
    void setHideStyle(ScreenshotHideStyle style);
    ScreenshotTint highlightTint() const { return m_highlightTint; }
    void setHighlightTint(ScreenshotTint tint);
    ScreenshotTint textTint() const { return m_textTint; }
    void setTextTint(ScreenshotTint tint);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    std::optional<int> personalLeft() const { return m_personalLeft; }
    bool copied() const { return m_copied; }
    bool isDrawing() const { return m_isDrawing; }
    bool fitsWindow = true;

    void applyTool();
    void applyTint();
    void applyInk();
    void applyDark();
    // One message the page posted.
    void receive(const QVariantMap &body);
    void fitWindow(double height);
    // Runs a page command; dropped without a web view.
    void send(const QString &command);

    QCoro::Task<std::optional<QStringList>> pageTexts();
    QCoro::Task<void> countPersonalDetails();
    QCoro::Task<void> hidePersonalDetails();
    QString fileName() const;
    static QString fileName(const QString &subject);
    // Where Save As first offers to put a picture of that name.
    static QString savePath(const QString &name);

    // The picture as PNG: the page's export form rendered off screen.
    QCoro::Task<std::optional<QByteArray>> picture();
    QCoro::Task<void> copyPicture();
    QCoro::Task<void> savePicture();
    // The waits of copying and the save dialog; tests replace them.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
    std::function<QString(QWidget *parent, const QString &suggested)> chooseFile;

    // The command sent for each property (tests read them).
    QString toolCommand() const;
    QString tintCommand() const;
    QString inkCommand() const;
    QString darkCommand() const;

signals:
    void changed();
    // A page command was sent (tests).
    void commandSent(const QString &command);

private:
    void notify() { emit changed(); }

    MailMessage m_message;
    bool m_allowsRemoteContent;
    QPointer<ScreenshotWebView> m_webView;
    bool m_isReady = false;
    Tool m_tool = Tool::hide;
    ScreenshotHideStyle m_hideStyle = ScreenshotHideStyle::stars;
    ScreenshotTint m_highlightTint = ScreenshotTint::yellow;
    ScreenshotTint m_textTint = ScreenshotTint::red;
    bool m_dark;
    bool m_canUndo = false;
    bool m_canRedo = false;
    std::optional<int> m_personalLeft;
    bool m_copied = false;
    bool m_isDrawing = false;
    QStringList m_names;
};

// The off-screen render of a page in its export form: loaded in an
// invisible web view at its own width, taken a band of its height at a
// time (the page scrolled under the view) and given as PNG.
QCoro::Task<std::optional<QByteArray>> renderScreenshot(QString html, bool allowsRemoteContent);
inline constexpr int kRenderBand = 1024;

} // namespace qb
