#pragma once

#include "contacts/Contact.h"
#include "mail/model/Draft.h"
#include "ui/contacts/ContactMail.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractListModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace qb {

class MailMessage;
class ContactBook;
class FrameShell;
class LoadingBar;
class Notices;
class Pill;
class PillButton;
class PreferencesStore;
class Spinner;
class ToolButton;
class ToolMenu;

// What the contacts screen does beyond the contact book.
struct ContactHooks {
    // Opens a composer for the draft.
    std::function<void(const Draft &draft)> compose;
    // Writes a new message from scratch (the toolbar's New Message).
    std::function<void()> newMessage;
    // Asks again for the address book that was turned down (the vCard file
    // the desktop has no books to stand for) and imports it. There are no
    // privacy settings to open here.
    std::function<void()> chooseBookAgain;
    // Asks for a vCard file (over `parent`) and imports its cards.
    std::function<void(QWidget *parent)> importVCardFile;
};

// The label items for the contacts with these ids: one toggle per label in
// use, a divider, and "New Label…".
void fillContactLabelMenu(QMenu *menu, ContactBook *book, const QStringList &ids);
// The name asked for a new label; none when cancelled or blank (tests answer it).
std::function<std::optional<QString>(QWidget *parent)> &askForNewLabel();
// Whether to take the label off everyone, asked first (tests answer it).
std::function<bool(QWidget *parent, const QString &label)> &confirmRemoveFromEveryone();

// The chips that filter the list by label; a chip's menu takes its label off everyone.
class ContactLabelBar : public QWidget {
    Q_OBJECT
public:
    explicit ContactLabelBar(ContactBook *book, QWidget *parent = nullptr);
    QStringList chipTitles() const;
    // A label's chip: filters by it, or back to everyone when it already does.
    void click(const QString &label);
    // The "Everyone" chip, which no label's name can stand for.
    void clickEveryone();
    void removeFromEveryone(const QString &label);

private:
    void rebuild();
    QPointer<ContactBook> m_book;
    QWidget *m_row;
};

// The status line of the address-book import.
class ContactImportLine : public QWidget {
    Q_OBJECT
public:
    ContactImportLine(ContactBook *book, QString appName, ContactHooks hooks, QWidget *parent = nullptr);
    QString text() const;
    bool closable() const;
    // Whether it offers a vCard file (the desktop's books gave nobody).
    bool offersFile() const;
    void closeLine();

private:
    void refresh();
    QPointer<ContactBook> m_book;
    QString m_appName;
    ContactHooks m_hooks;
    Spinner *m_spinner;
    QLabel *m_mark;
    QLabel *m_text;
    PillButton *m_chooseAgain;
    PillButton *m_chooseFile;
    QToolButton *m_close;
};

// The list column of the contacts screen.
class ContactListPane : public QWidget {
    Q_OBJECT
public:
    ContactListPane(ContactBook *book, ContactMail mail, PreferencesStore *preferences, ContactHooks hooks,
                    QString appName, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    // The toolbar's menu of further commands ("Import a vCard File…").
    ToolMenu *moreMenu() const { return m_moreMenu; }
    // The order's menu, titled "Sort: " and the order in force.
    ToolMenu *sortMenu() const { return m_sortMenu; }
    QListView *list() const { return m_list; }
    ContactLabelBar *labelBar() const { return m_labelBar; }
    ContactImportLine *importLine() const { return m_importLine; }
    QList<Contact> shown() const { return m_shown; }
    QString emptyText() const;
    // The row menu for the contacts with these ids.
    void fillRowMenu(QMenu *menu, const QStringList &ids);
    void writeTo(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    QPointer<ContactBook> m_book;
    ContactMail m_mail;
    PreferencesStore *m_preferences;
    ContactHooks m_hooks;
    Pill *m_count;
    ToolMenu *m_sortMenu;
    QList<QAction *> m_sortItems;
    ToolButton *m_importButton;
    ToolMenu *m_moreMenu;
    LoadingBar *m_loading;
    QWidget *m_searchBox;
    QLabel *m_searchIcon;
    QLineEdit *m_search;
    QToolButton *m_clear;
    ContactLabelBar *m_labelBar;
    ContactImportLine *m_importLine;
    QListView *m_list;
    QAbstractListModel *m_rows;
    QStackedWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    PillButton *m_emptyImport;
    Spinner *m_emptySpinner;
    QList<Contact> m_shown;
    qint64 m_focusRequest = 0;
};

// The detail column of the contacts screen: the selected person's card, or
// how many people there are.
class ContactDetailPane : public QWidget {
    Q_OBJECT
public:
    ContactDetailPane(ContactBook *book, ContactMail mail, FrameShell *shell, ContactHooks hooks, QWidget *parent = nullptr);

    QString placeholderTitle() const;
    // The texts the card shows, top to bottom (tests read them).
    QStringList cardTexts() const;
    // What a click on a recent message does.
    void showInMail(const MailMessage &message);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QWidget *makeCard(const Contact &contact);
    void openLabelMenu(QWidget *button, const QString &id);

    QPointer<ContactBook> m_book;
    ContactMail m_mail;
    QPointer<FrameShell> m_shell;
    ContactHooks m_hooks;
    QStackedWidget *m_stack;
    QWidget *m_placeholder;
    QLabel *m_placeholderIcon;
    QLabel *m_placeholderTitle;
    QLabel *m_placeholderText;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_card;
    bool m_menuOpen = false;
    bool m_stale = false;
};

} // namespace qb
