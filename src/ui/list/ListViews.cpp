#include "ui/list/ListViews.h"

#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"

namespace qb {

QWidget *ListViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::list && screen == Screen::mail && m_listStore)
        return new MessageListPane(m_listStore, parent);
    return SidebarViews::make(slot, screen, context, parent);
}

} // namespace qb
