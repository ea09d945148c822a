#pragma once

#include "platform/applock/OwnerAuthenticator.h"
#include "ui/window/FrameViews.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;

namespace qb {

class PillButton;

// The password question of the app lock, asked on the covers of the
// windows rather than in a dialog of its own: the owner types the login
// password into the field of any cover. One per application.
class CoverPasswordPrompt : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Waits for a password typed on a cover; none when the owner cancels.
    // A password typed before the question came answers it at once.
    QCoro::Task<std::optional<QString>> ask(QString reason);
    bool isWaiting() const { return m_waiting; }
    const QString &reason() const { return m_reason; }

    // A password from a cover: answers the waiting question, or is kept for
    // the next one.
    void submit(const QString &password);
    void cancel();
    // The check of the last password failed; the covers say so.
    void reportRefused() { emit refused(); }

signals:
    void waitingChanged(bool waiting);
    void refused();
    void answered();

private:
    bool m_waiting = false;
    QString m_reason;
    std::optional<QString> m_staged;
    std::optional<std::optional<QString>> m_answer;
};

// The app lock's check of the device owner here: the login password, asked
// on the covers and checked through PAM. A refused password is reported to
// the covers.
class CoverOwnerAuthenticator : public OwnerAuthenticator {
public:
    explicit CoverOwnerAuthenticator(CoverPasswordPrompt *prompt, QString service = QStringLiteral("quillbox"));
    // With another check behind the covers (tests).
    CoverOwnerAuthenticator(CoverPasswordPrompt *prompt, std::shared_ptr<OwnerAuthenticator> inner);

    bool canCheck() const override;
    QCoro::Task<bool> check(QString reason) override;

    static PamOwnerAuthenticator::PasswordPrompt asker(CoverPasswordPrompt *prompt);

private:
    QPointer<CoverPasswordPrompt> m_prompt;
    std::shared_ptr<OwnerAuthenticator> m_inner;
};

// What a locked window shows: the lock, "<app> is locked", the password
// field and the unlock button.
class AppLockedView : public QWidget {
    Q_OBJECT
public:
    AppLockedView(FrameContext &context, QWidget *parent = nullptr);

    QLineEdit *passwordField() const { return m_field; }
    PillButton *unlockButton() const { return m_button; }
    QString titleText() const;
    QString errorText() const;
    // The button and Return in the field.
    void unlock();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    FrameContext &m_context;
    QLabel *m_title;
    QLineEdit *m_field;
    QLabel *m_error;
    PillButton *m_button;
};

// Wraps a window's content: while the app lock is closed the content is
// hidden (kept as it is, with its scroll positions, selection and text) and
// the locked view stands in its place.
class LockCover : public QWidget {
    Q_OBJECT
public:
    LockCover(FrameContext &context, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // Made on first ask: most launches never lock.
    AppLockedView *lockedView();
    bool isCovering() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    FrameContext &m_context;
    QWidget *m_content;
    AppLockedView *m_locked = nullptr;
    QPointer<QWidget> m_focus;
};

} // namespace qb
