#pragma once

#include "mail/model/MailAccount.h"
#include "sync/PhoneTransferSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qb {

// What the phone-transfer window shows for its session's phase: the intro,
// the code with its countdown, or the outcome, and its buttons. No pixels.
class PhoneTransferModel : public QObject {
    Q_OBJECT
public:
    enum class Tone { secondary, green, orange };
    struct Outcome {
        QString icon;
        Tone tone = Tone::secondary;
        QString title;
        QString detail;
        QString firstButton;
        QString defaultButton;
        bool defaultStarts = false; // the default button makes a new code
    };

    PhoneTransferModel(PhoneTransferSession *session, QObject *parent = nullptr);

    // The intro: `moving` accounts move, `staying` (their addresses, in
    // account order) stay.
    static QString introText(int moving);
    static QString secrecyText();
    static std::optional<QString> stayingText(const QStringList &staying);
    bool showCodeEnabled(int moving) const;

    // The link the code carries and the countdown under it at `now`.
    std::optional<QUrl> link() const;
    QString countdownLine(Date now) const;
    static QString timeText(double seconds);

    // For received, failed and expired.
    std::optional<Outcome> outcome() const;

signals:
    void changed();

private:
    QPointer<PhoneTransferSession> m_session;
};

} // namespace qb
