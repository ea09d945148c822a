#pragma once

#include "mail/model/SignInHelp.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qb {

// One error sentence, whole on as many lines as it takes, with an optional
// help link and "Dismiss", on a rounded badge fill. It only shows;
// dismissing is the caller's.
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

} // namespace qb
