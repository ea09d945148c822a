#pragma once

#include "mail/model/MailAttachment.h"

#include <optional>

namespace qb {

class MailMessage;

// The message's invitation: among its attachments those of type
// text/calendar (any parameters) or application/ics, or named *.ics; the
// first text/calendar one, else the first of them; none without. The
// message card and the calendar's invitation card both take this one.
std::optional<MailAttachment> invitationPart(const MailMessage &message);

} // namespace qb
