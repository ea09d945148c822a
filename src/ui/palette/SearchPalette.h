#pragma once

#include "ui/kit/PaletteShell.h"
#include "ui/palette/PaletteCommands.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractListModel;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace qb {

class KeyCap;
class MailCache;
class PillButton;
class SearchEverywhereModel;
class Spinner;

// The search palette over the main window: one field that searches all mail
// kept here and, on request, on the servers; a text that begins with ">"
// turns it into the command palette. It closes through `close`.
class SearchPalette : public PaletteShell {
    Q_OBJECT
public:
    SearchPalette(PaletteContext context, MailCache *cache, std::function<void()> close,
                  std::function<void(const QStringList &)> openInWindow, bool opensCommands, QWidget *parent = nullptr);
    ~SearchPalette() override;

    SearchEverywhereModel *model() const { return m_model.get(); }
    PaletteCommands *commands() const { return m_commands; }
    QListView *list() const { return m_list; }
    QWidget *tips() const { return m_tips; }
    bool isCommandMode() const;
    // The text of the search tips and of the rows, for tests: one entry per row.
    QStringList rowTexts() const;
    bool handleKey(QKeyEvent *event) override;

protected:
    void closePalette() override;
    void restyle() override;
    void focused() override;

private:
    void refresh();
    void refreshRows();
    void refreshScope();
    void activate(const QModelIndex &index);

    PaletteContext m_context;
    std::function<void()> m_close;
    int m_moves = 0;
    std::unique_ptr<SearchEverywhereModel> m_model;
    PaletteCommands *m_commands;
    Spinner *m_spinner;
    PillButton *m_showIn;
    QWidget *m_scopeBar;
    PillButton *m_allAccounts;
    PillButton *m_oneAccount;
    QToolButton *m_accountMenu;
    QStackedWidget *m_results;
    QListView *m_list;
    QAbstractListModel *m_rows;
    QWidget *m_tips = nullptr;
    QLabel *m_tipsScope;
    QWidget *m_footerSearch;
    QWidget *m_footerCommands;
    QLabel *m_footerNote;
    std::optional<std::optional<QString>> m_shownScope;
};

} // namespace qb
