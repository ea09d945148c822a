#pragma once

#include <QStringList>
#include <functional>

class QMenu;

namespace qb {

class MailStore;
struct Draft;
class RegisteredViews;

// What the message list asks of the application.
struct ListViewHooks {
    // Opens messages in a window of their own (none: double-click does nothing more).
    std::function<void(const QStringList &ids)> openWindow;
    // Answers the survey the list's foot offers.
    std::function<void()> answerSurvey;
    // The row menu's Labels items (the labels' own); none: the submenu offers nothing.
    std::function<void(QMenu *menu, const QStringList &ids)> labelItems;
    // Opens a composer for a draft: the row menu's Continue Editing and a
    // scheduled message's Edit, and opening a draft's row.
    std::function<void(const Draft &draft, bool startsUnsaved)> compose;
};

// Registers the message list in the mail screen's list slot and the sheet
// that chooses the folders a move offers. The palettes, the move palette
// among them, are the palettes library's.
void addListViews(RegisteredViews &views, MailStore *store, ListViewHooks hooks = {});

} // namespace qb
