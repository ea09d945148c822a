#pragma once

// The composer's rules that need no pixels: the compose window's size, the
// close and discard decisions, the send button's words, the tracking
// button's title and the link a typed text makes.

#include "core/SettingOptions.h"
#include "mail/model/Draft.h"

#include <QSize>
#include <QString>
#include <optional>

namespace qb::ComposeRules {

inline constexpr QSize defaultWindowSize{640, 560};
inline constexpr QSize smallestWindowSize{480, 360};

// "{640, 560}", the stored form of a size, and back (an unreadable text is
// a zero size).
QString sizeText(QSize size);
QSize sizeFromText(const QString &text);
// The stored size (absent: the default) raised to the smallest and lowered to
// the screen, width and height on their own.
QSize windowSize(const std::optional<QString> &stored, QSize screen);

// The composer counts as changed when it started unsaved or its draft moved
// away from the last saved one.
bool isChanged(bool startsUnsaved, const Draft &draft, const Draft &lastSaved);

enum class CloseAnswer { close, ask, refuse };
// A close request of a compose window.
CloseAnswer windowClose(bool isDone, bool changed, bool sending, bool saving);

enum class DiscardAnswer { close, ask };
DiscardAnswer discard(bool startsUnsaved, const Draft &draft, const Draft &lastSaved);

bool isReply(const Draft &draft);
// The send button splits into "Send Now" and a menu with "Send & Archive".
bool splitsSendButton(SendButtonChoice choice, const Draft &draft);
QString sendTitle(SendButtonChoice choice, const Draft &draft);
// Whether this message's opens are tracked, and the tracking button's title.
bool isTracked(const Draft &draft, bool tracksSentMail);
QString trackingTitle(bool tracked, bool tracksLinkClicks);

// A typed link made into an address: mailto for a bare email, https in
// front of a bare name; nothing for a blank text.
std::optional<QString> normalizedLink(const QString &text);

// The AI write box's Draft button is on for an instruction with more than
// spaces and tabs; one of line breaks alone still drafts nothing.
bool hasInstruction(const QString &instruction);

} // namespace qb::ComposeRules
