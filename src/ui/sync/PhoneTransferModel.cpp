/*
 * Turns the state of a phone transfer session into the words, link and button choices that a
 * window can show. It keeps no copy of the phase: every query reads the session as it is at that
 * moment, and the session's phaseChanged is passed on as changed so that the window knows to ask
 * again. The session is held weakly, so once it is gone the queries that need it give an empty or
 * false answer.
 */
#include "ui/sync/PhoneTransferModel.h"

#include <QCoreApplication>
#include <cmath>

namespace qb {

namespace {

QString phoneText(const char *text)
{
    return QCoreApplication::translate("PhoneTransfer", text);
}

} // namespace

PhoneTransferModel::PhoneTransferModel(PhoneTransferSession *session, QObject *parent)
    : QObject(parent), m_session(session)
{
    if (session)
        connect(session, &PhoneTransferSession::phaseChanged, this, &PhoneTransferModel::changed);
}

QString PhoneTransferModel::introText(int moving)
{
    // Only exactly one account has its own sentence; zero takes the plural one, as "Your 0
    // accounts".
    if (moving == 1)
        return phoneText("Your account moves to Quillbox on your iPhone with one scan, passwords included, so you don't sign in again.");
    return phoneText("Your %1 accounts move to Quillbox on your iPhone with one scan, passwords included, so you don't sign in "
              "again.")
        .arg(moving);
}

QString PhoneTransferModel::secrecyText()
{
    return phoneText("The code is encrypted, works once and for two minutes. Quillbox's server passes it on without being "
              "able to read it.");
}

std::optional<QString> PhoneTransferModel::stayingText(const QStringList &staying)
{
    if (staying.isEmpty())
        return std::nullopt;
    return phoneText("Stays on this computer: %1. Add it on the iPhone yourself.").arg(staying.join(QStringLiteral(", ")));
}

bool PhoneTransferModel::showCodeEnabled(int moving) const
{
    // Off while a code is being prepared, so a second click can't start another one, and off with
    // no account to move.
    return moving > 0 && m_session && m_session->phase().kind != PhoneTransferSession::Phase::Kind::preparing;
}

std::optional<QUrl> PhoneTransferModel::link() const
{
    // The phase's code is read only while it is showing; in any other phase there is no link.
    if (!m_session || m_session->phase().kind != PhoneTransferSession::Phase::Kind::showing)
        return std::nullopt;
    return PhoneTransfer::link(m_session->host(), m_session->phase().code);
}

QString PhoneTransferModel::timeText(double seconds)
{
    // Rounding up keeps a started second on display: 119.3 becomes 120 and shows "2:00", 0.2 shows
    // "0:01". Times already past are held at zero.
    const qint64 s = std::max<qint64>(0, qint64(std::ceil(seconds)));
    // Only the seconds are padded: 65 gives "1:05".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString PhoneTransferModel::countdownLine(Date now) const
{
    if (!m_session)
        return {};
    const double left = m_session->phase().expires.secondsSince(now);
    const auto confirmed = m_session->confirmedUntil();
    // Tested before the time left, so during this span the line announces the next code even when
    // the present one is at "0:00".
    if (confirmed && now < *confirmed)
        return phoneText("Works once. A new code in %1.").arg(timeText(left));
    // True only once no time is left: 0.4 seconds rounds up to 1 and still counts down.
    if (std::ceil(left) < 1)
        return phoneText("Running out…");
    return phoneText("Works once, for %1 more.").arg(timeText(left));
}

std::optional<PhoneTransferModel::Outcome> PhoneTransferModel::outcome() const
{
    if (!m_session)
        return std::nullopt;
    using Kind = PhoneTransferSession::Phase::Kind;
    const auto &p = m_session->phase();
    switch (p.kind) {
    case Kind::received:
        // Here the default button only closes, so the closing false tells the window to let the
        // first button make the new code.
        return Outcome{QStringLiteral("checkmark-circle-02"), Tone::green,
                       p.count == 1 ? phoneText("Your iPhone has your account.")
                                    : phoneText("Your iPhone has your %1 accounts.").arg(p.count),
                       phoneText("Another iPhone or iPad? Make a new code for it: each code works once."), phoneText("New Code"),
                       phoneText("Done"), false};
    case Kind::failed:
        return Outcome{QStringLiteral("alert-circle"), Tone::orange, phoneText("Couldn't make a code."), p.message,
                       phoneText("Close"), phoneText("Try Again"), true};
    case Kind::expired:
        return Outcome{QStringLiteral("clock-01"), Tone::secondary, phoneText("Still there?"),
                       phoneText("New codes stopped after ten minutes, since each one carries your passwords. Make a new one "
                          "when your iPhone is ready."),
                       phoneText("Close"), phoneText("New Code"), true};
    default:
        return std::nullopt;
    }
}

} // namespace qb
