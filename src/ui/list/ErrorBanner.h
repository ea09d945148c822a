#pragma once

#include "mail/model/SignInHelp.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qb {

class MailStore;
class Spinner;

// One error sentence with an optional help link and "Dismiss", on a
// rounded badge fill. It only shows; dismissing is the caller's.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget *parent = nullptr);

    void show(const QString &message, const std::optional<SignInFailure::Help> &help, std::function<void()> dismiss);
    QString message() const;
    QPushButton *dismissButton() const { return m_dismiss; }
    QPushButton *helpButton() const { return m_help; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_help;
    QPushButton *m_dismiss;
    std::optional<SignInFailure::Help> m_helpLink;
    std::function<void()> m_onDismiss;
};

// The quiet line of passing connection trouble ("Can't reach … right now;
// trying again…"): secondary text beside a small spinner, shown only while
// the store has such trouble to tell, with no way to dismiss it since it
// goes by itself. It stands beside the error banner, never in its place.
class TroubleLine : public QWidget {
    Q_OBJECT
public:
    explicit TroubleLine(MailStore *store, QWidget *parent = nullptr);
    QString message() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();
    QPointer<MailStore> m_store;
    Spinner *m_spinner;
    QLabel *m_text;
};

} // namespace qb
