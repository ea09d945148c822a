#pragma once

#include "mail/text/MailHTML.h"
#include "ui/web/MessageContextActions.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebViewHost.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

class MessageTranslation;
class MessageWebViewHost;

// One message body in a scrolling column: it takes exactly the height of
// its page's content, starting from the height it had when last shown (else
// 120 points), and shows a page already prepared in its first frame.
class MeasuredMessagePage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString html;
        bool blocksTrackers = true;
        bool allowsRemoteContent = false;
        bool darkens = false;
        MailHTML::DarkMode darkMode = MailHTML::DarkMode::automatic;
        QString messageID;
        std::function<void()> painted;
        double textScale = 1;
        QPointer<MessageTranslation> translation;
        KeepAction keeps;
        PrintAction prints;
        // How long the page may take to be laid out before its text is
        // shown instead.
        int loadTimeLimitMs = MessageWebViewHost::kLoadTimeLimitMs;
        // Sees every request of the page its guard decided.
        MessagePageInterceptor::Observer requests;
    };

    static constexpr int kStartHeight = 120;

    explicit MeasuredMessagePage(Options options, QWidget *parent = nullptr);

    ~MeasuredMessagePage() override;

    // New values for the view: a changed key prepares a new page; an equal
    // page reloads nothing.
    void update(Options options);

    const Options &options() const { return m_options; }
    MessagePageKey pageKey() const;
    int pageHeight() const { return m_height; }
    const std::optional<MessagePage> &made() const { return m_made; }
    MessageWebViewHost *host() const { return m_host; }
    // Shown instead of a page that could not be shown: the notice that says
    // so, and the message's text as plain text below it.
    QWidget *failure() const { return m_failure; }

signals:
    void pageHeightChanged(int height);
    void pageFailed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startPreparing();
    void show(const MessagePage &page);
    void setPageHeight(int height);
    void showFailure();

    Options m_options;
    int m_height = kStartHeight;
    std::optional<MessagePage> m_made;
    QPointer<MessageWebViewHost> m_host;
    QPointer<QWidget> m_failure;
    quint64 m_generation = 0;
    std::optional<MessagePageKey> m_preparing;
};

} // namespace qb
