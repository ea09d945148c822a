/*
 * Records what the window is asked to do and then calls `m_tell`, which must hold a callable. The
 * values are stored before the call, so a listener that reads them back gets the new request.
 */
#include "mail/store/WindowRequests.h"

namespace qb {

WindowRequests::WindowRequests(std::function<void(Kind kind)> tell) : m_tell(std::move(tell)) {}

void WindowRequests::requestSearchFocus()
{
    ++m_searchFocus;
    m_tell(Kind::searchFocus);
}

void WindowRequests::requestNewLabel(QStringList ids)
{
    m_newLabelFor = std::move(ids);
    ++m_newLabel;
    m_tell(Kind::newLabel);
}

void WindowRequests::requestSnoozeTime(QStringList ids)
{
    // Counting starts at 1, so asking twice for the same ids gives counts 1 and 2, which compare
    // unequal.
    m_snoozeTime = SnoozeTimeRequest{std::move(ids), m_snoozeTime ? m_snoozeTime->count + 1 : 1};
    m_tell(Kind::snoozeTime);
}

void WindowRequests::requestMoveFolders(QString accountID)
{
    m_moveFolders = AccountRequest{std::move(accountID), m_moveFolders ? m_moveFolders->count + 1 : 1};
    m_tell(Kind::moveFolders);
}

void WindowRequests::requestEditAccount(QString accountID)
{
    m_editAccount = AccountRequest{std::move(accountID), m_editAccount ? m_editAccount->count + 1 : 1};
    m_tell(Kind::editAccount);
}

} // namespace qb
