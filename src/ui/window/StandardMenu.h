#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace qb {

struct FrameContext;

// The short application menu that the rail's settings knob pops up, built
// afresh every time so that it reflects the accounts and the update state.
namespace StandardMenu {

// A new menu: Settings…, Add Account… (with an add action), Move Accounts to
// iPhone or iPad… (with accounts), What's New, Send Feedback…, the update
// item, and Quit. The caller owns it.
QMenu *make(FrameContext &context, std::function<void()> addAccount, QWidget *parent = nullptr);

// An item with a title and an action, no key equivalent.
QAction *item(QMenu *menu, const QString &title, std::function<void()> action);

} // namespace StandardMenu
} // namespace qb
