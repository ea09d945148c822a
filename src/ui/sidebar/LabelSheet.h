#pragma once

#include "mail/model/MailLabel.h"
#include "ui/sidebar/NameSheetFrame.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <optional>

class QComboBox;
class QLineEdit;

namespace qb {

class MailStore;
class PillButton;

// The sheet that creates a label (on its own or for some messages) or
// edits one: the last level of its name, the label it nests under and its
// colour. A name another label already has is refused, since both would
// carry one keyword on the servers.
class LabelSheet : public QDialog {
    Q_OBJECT
public:
    // `editing`: the label's id; none creates a label, put at once on `ids`.
    LabelSheet(MailStore *store, std::optional<QString> editing, QStringList ids, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QComboBox *parentChoice() const { return m_parent; }
    MailLabel::Tint tint() const { return m_tint; }
    void setTint(MailLabel::Tint tint);
    QString errorText() const;
    // Writes and closes; a blank name or one already taken writes nothing.
    void submit();

private:
    void showError(const QString &text);

    QPointer<MailStore> m_store;
    std::optional<QString> m_editing;
    QStringList m_ids;
    NameSheetFrame m_frame;
    MailLabel::Tint m_tint = MailLabel::Tint::blue;
    QLineEdit *m_name;
    QComboBox *m_parent;
    PillButton *m_action;
    QList<QWidget *> m_swatches;
};

} // namespace qb
