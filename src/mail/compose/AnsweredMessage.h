#pragma once

// The message a reply answers, as the AI tools read it: its body loaded
// first, then the store's copy (the caller's own when the store let it go).

#include "mail/compose/ComposeMail.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace qb {

class MailMessage;

namespace Compose {

// Loads the body when the message has none yet and gives the message as
// the store then holds it.
QCoro::Task<MailMessage> withBody(ComposeMail mail, MailMessage message);

// What reply suggestions answer: the plain body (else the snippet) less
// the quoted replies, forwarded parts and signature, read off the thread.
QCoro::Task<QString> newTextOf(MailMessage message);

} // namespace Compose

} // namespace qb
