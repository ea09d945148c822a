#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class QTimer;

namespace qb {

class PillButton;

// The feedback form's state: the typed message and address, and where the
// last Send stands. `post` sends one message and throws on failure.
class FeedbackForm : public QObject {
    Q_OBJECT
public:
    enum class State { editing, sending, sent, failed };
    using Post = std::function<QCoro::Task<void>(QString message, QString email)>;

    explicit FeedbackForm(Post post, QObject *parent = nullptr);

    QString message() const { return m_message; }
    QString email() const { return m_email; }
    void setMessage(const QString &message);
    void setEmail(const QString &email);
    State state() const { return m_state; }
    // The sentence under the form after a failure; empty otherwise.
    QString failure() const { return m_failure; }
    // Something to send and nothing under way.
    bool canSend() const;
    // Sends when it can; the outcome lands here even when no window shows it.
    void send();

    // How long the thanks stay up before the form asks to close.
    static constexpr int thanksMilliseconds = 1400;

signals:
    void changed();
    // After the thanks: the owner closes and drops the window.
    void closeRequested();

private:
    QCoro::Task<void> run(QString message, QString email);

    Post m_post;
    QString m_message;
    QString m_email;
    State m_state = State::editing;
    QString m_failure;
    QTimer *m_thanks = nullptr;
};

// The window's content over a form: the editor, the address, Cancel and
// Send, or the thanks once sent.
class FeedbackView : public QWidget {
    Q_OBJECT
public:
    FeedbackView(FeedbackForm *form, std::function<void()> onClose, QWidget *parent = nullptr);

    FeedbackForm *form() const { return m_form; }
    QPlainTextEdit *editor() const { return m_editor; }
    QLineEdit *emailField() const { return m_email; }
    QAbstractButton *sendButton() const;
    QAbstractButton *cancelButton() const;
    bool showsThanks() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void sync();
    void applyFonts();

    FeedbackForm *m_form;
    std::function<void()> m_onClose;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_formPage = nullptr;
    QWidget *m_thanksPage = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_failure = nullptr;
    PillButton *m_cancel = nullptr;
    PillButton *m_send = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_thanks = nullptr;
    QLabel *m_thanksNote = nullptr;
};

// Owns the one feedback window: made on first use, kept when its close
// button hides it (text and state stay), dropped by Cancel or after the
// thanks, so the next show starts empty.
class FeedbackWindowController : public QObject {
    Q_OBJECT
public:
    explicit FeedbackWindowController(FeedbackForm::Post post, QObject *parent = nullptr);
    ~FeedbackWindowController() override;

    void show();
    FeedbackView *window() const { return m_window; }

private:
    void drop();

    FeedbackForm::Post m_post;
    QPointer<FeedbackView> m_window;
};

} // namespace qb
