/*
 * Holds the composer's decisions as functions that keep no state, so a window passes in its draft,
 * settings and flags and acts on the answer. They cover the window's size, closing and discarding,
 * the send button, open tracking and links typed by the user.
 */
#include "ui/compose/ComposeRules.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"

#include <QRegularExpression>

namespace qb::ComposeRules {

QString sizeText(QSize size) { return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height()); }

QSize sizeFromText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\{\\s*(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)\\s*\\}\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {0, 0};
    // Fractions are cut off, so "{640.7, 480}" reads as 640 by 480. Text that doesn't match gives
    // 0 by 0, which windowSize raises to the smallest size.
    return {int(m.captured(1).toDouble()), int(m.captured(2).toDouble())};
}

QSize windowSize(const std::optional<QString> &stored, QSize screen)
{
    if (!stored)
        return defaultWindowSize;
    if (screen.isEmpty())
        screen = QSize(10000, 10000);
    const QSize read = sizeFromText(*stored);
    // The screen's limit is applied last, so on a screen smaller than the smallest window the
    // screen wins.
    return {std::min(std::max(read.width(), smallestWindowSize.width()), screen.width()),
            std::min(std::max(read.height(), smallestWindowSize.height()), screen.height())};
}

bool isChanged(bool startsUnsaved, const Draft &draft, const Draft &lastSaved)
{
    return startsUnsaved || !(draft == lastSaved);
}

CloseAnswer windowClose(bool isDone, bool changed, bool sending, bool saving)
{
    // Tested first: a send or save under way holds the window open even when the composer is done.
    if (sending || saving)
        return CloseAnswer::refuse;
    if (!isDone && changed)
        return CloseAnswer::ask;
    return CloseAnswer::close;
}

DiscardAnswer discard(bool startsUnsaved, const Draft &draft, const Draft &lastSaved)
{
    // Unlike isChanged, this also looks at savedAs: a draft that has been saved asks before it is
    // discarded, even with no edits since.
    if (!startsUnsaved && draft == lastSaved && !draft.savedAs)
        return DiscardAnswer::close;
    return DiscardAnswer::ask;
}

bool isReply(const Draft &draft) { return draft.kind == Draft::Kind::reply || draft.kind == Draft::Kind::replyAll; }

bool splitsSendButton(SendButtonChoice choice, const Draft &draft)
{
    return choice == SendButtonChoice::both && isReply(draft);
}

QString sendTitle(SendButtonChoice choice, const Draft &draft)
{
    if (choice == SendButtonChoice::sendAndArchive && isReply(draft))
        return localized("Send & Archive");
    return localized("Send Now");
}

// The message's own choice wins, including an explicit false while the general setting is on.
bool isTracked(const Draft &draft, bool tracksSentMail) { return draft.tracksOpens.value_or(tracksSentMail); }

QString trackingTitle(bool tracked, bool tracksLinkClicks)
{
    if (tracksLinkClicks)
        return tracked ? localized("Opens and clicks are tracked. Click to stop for this message.")
                       : localized("Opens and clicks aren't tracked. Click to track this message.");
    return tracked ? localized("Opens are tracked. Click to stop for this message.")
                   : localized("Opens aren't tracked. Click to track this message.");
}

bool hasInstruction(const QString &instruction) { return !text::trimmedAsciiSpacesAndTabs(instruction).isEmpty(); }

std::optional<QString> normalizedLink(const QString &text)
{
    const QString t = text::trimmedAsciiSpacesAndTabs(text);
    if (t.isEmpty())
        return std::nullopt;
    if (t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return t;
    if (t.contains(QLatin1Char('@')) && !t.contains(QLatin1Char('/')))
        return QStringLiteral("mailto:") + t;
    return QStringLiteral("https://") + t;
}

} // namespace qb::ComposeRules
