#include "ui/sidebar/SidebarViews.h"

#include "mail/store/MailStore.h"
#include "ui/sidebar/MailSidebar.h"

namespace qb {

QWidget *SidebarViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::sidebar && m_store)
        return new MailSidebar(m_store, context, parent);
    return PlaceholderViews::make(slot, screen, context, parent);
}

} // namespace qb
