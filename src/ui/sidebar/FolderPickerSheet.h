#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class FolderPicker;
class NewFolderSheet;
class MailStore;
class PreferencesStore;

// The sheet that chooses the folders of the sidebar's Folders section:
// each account's folders as a tree of tick boxes, a search field, "New
// Folder…" and "Done". Every tick is written at once; "Done" only closes.
class FolderPickerSheet : public QDialog {
    Q_OBJECT
public:
    FolderPickerSheet(MailStore *store, PreferencesStore *preferences, QWidget *parent = nullptr);

    FolderPicker *picker() const { return m_picker; }
    QTreeWidget *list() const { return m_list; }
    QLineEdit *search() const { return m_search; }
    QPushButton *newFolderButton() const { return m_newFolder; }
    // Opens the new-folder sheet at the first account; the folder made is pinned.
    NewFolderSheet *createFolder();

private:
    void refill();
    void itemChanged(QTreeWidgetItem *item);

    MailStore *m_store;
    PreferencesStore *m_preferences;
    FolderPicker *m_picker;
    QLineEdit *m_search;
    QTreeWidget *m_list;
    QPushButton *m_newFolder;
    bool m_filling = false;
};

} // namespace qb
