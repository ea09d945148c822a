#pragma once

#include "mail/smart/SmartFolderEditorModel.h"

#include <QDialog>
#include <QList>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qb {

class SmartRuleRow;
class SmartStore;

// The sheet in which the user names a smart folder, picks whether all or any
// of its rules must match and edits the rules, with a live count of the
// messages that match now. It edits a private copy: Cancel (or closing the
// sheet any other way) drops it, Save hands the folder to the store.
class SmartFolderEditor : public QDialog {
    Q_OBJECT
public:
    SmartFolderEditor(SmartStore &store, SmartFolder folder, QWidget *parent = nullptr);

    SmartFolderEditorModel &model() { return m_model; }

    QLabel *titleLabel() const { return m_title; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *matchPicker() const { return m_match; }
    QPushButton *addRuleButton() const { return m_addRule; }
    QLabel *footer() const { return m_footer; }
    QList<SmartRuleRow *> rows() const { return m_rows; }

    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void folderChanged();
    void rebuildRows();
    void applyLook();

    bool m_closing = false;
    SmartFolderEditorModel m_model;
    QLabel *m_title;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QLineEdit *m_name;
    QComboBox *m_match;
    QWidget *m_rulesBox;
    QVBoxLayout *m_rulesLayout;
    QList<SmartRuleRow *> m_rows;
    QPushButton *m_addRule;
    QLabel *m_footer;
};

} // namespace qb
