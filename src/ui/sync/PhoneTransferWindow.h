#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QVBoxLayout;
class QAbstractButton;

namespace qb {

class HTTPClient;
class AccountChanges;
class StoreDirectory;
class StoreSignals;
class OwnerAuthenticator;
class PhoneTransferModel;
class PhoneTransferSession;

// The phone-transfer window's content over one session: the intro that
// says which accounts move, the code with its countdown, and the outcome.
// It is drawn again whenever the session's phase changes.
class PhoneTransferView : public QWidget {
    Q_OBJECT
public:
    PhoneTransferView(PhoneTransferSession *session, std::function<void()> close, QWidget *parent = nullptr);
    ~PhoneTransferView() override;

    // The accounts that can move (their number) and the addresses of those
    // that stay, in account order.
    void setAccounts(int moving, QStringList staying);

    // For tests: the buttons of the current phase, by their words.
    QAbstractButton *button(const QString &text) const;
    QString countdownText() const;
    bool showsCode() const;

signals:
    // The window is closing (its close box, or a button that closes it).
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild();
    void buildIntro();
    void buildCode();
    void buildOutcome();
    void updateCountdown();
    void clear();

    QPointer<PhoneTransferSession> m_session;
    PhoneTransferModel *m_model = nullptr;
    std::function<void()> m_close;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_countdown = nullptr;
    QLabel *m_qr = nullptr;
    QTimer *m_tick = nullptr;
    int m_moving = 0;
    QStringList m_staying;
};

// Owns the one phone-transfer window: opening shows it (a new session each
// time it was closed), closing cancels the session, which withdraws a code
// on screen.
class PhoneTransferWindowController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The mail store's parts: the accounts that move, the ones that
        // stay, and when they change. The store's signals go with it last,
        // so a task that outlives the window asks them whether it still is.
        AccountChanges *accounts = nullptr;
        const StoreDirectory *directory = nullptr;
        StoreSignals *storeSignals = nullptr;
        // The maker's site host; empty: the window never opens.
        QString siteHost;
        std::shared_ptr<HTTPClient> http;
        OwnerAuthenticator *owner = nullptr;
    };

    explicit PhoneTransferWindowController(Options options, QObject *parent = nullptr);
    ~PhoneTransferWindowController() override;

    // False when no site host is configured (nothing happens then).
    bool open();
    void close();

    QWidget *window() const { return m_window; }
    PhoneTransferSession *session() const;

private:
    void windowClosed();
    void countAccounts();

    Options m_options;
    QPointer<QWidget> m_window;
    QPointer<PhoneTransferView> m_view;
    QPointer<PhoneTransferSession> m_session;
};

} // namespace qb
