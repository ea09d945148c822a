/*
 * Answers what a smart inbox view is called and which category it shows, branching on m_kind in
 * both cases.
 */
#include "mail/model/SmartFilter.h"

#include <QCoreApplication>

namespace qb {

std::optional<MailCategory> SmartFilter::category() const
{
    // needsReply() and waiting() leave m_category at its default, primary, so the kind must be
    // checked before that value means anything.
    if (m_kind != Kind::category)
        return std::nullopt;
    return m_category;
}

QString SmartFilter::title() const
{
    switch (m_kind) {
    case Kind::category: return m_category.title();
    case Kind::needsReply:
        return QCoreApplication::translate("Localizable", "Needs Reply",
                                           "The Smart Inbox's mail that asks the user something.");
    case Kind::waiting:
        return QCoreApplication::translate("Localizable", "Waiting",
                                           "The Smart Inbox's mail the user sent, waiting for an answer.");
    }
    return {};
}

} // namespace qb
