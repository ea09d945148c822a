#pragma once

#include "ui/palette/PaletteMail.h"

#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "ui/palette/ListPalette.h"
#include "ui/palette/ListPaletteModel.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

class QAbstractListModel;
class QListView;

namespace qb {

class MailMessage;

// The label palette's state: the typed text and the highlighted row. Its
// rows are the local labels, the Gmail labels of messages of one Gmail
// account, and a row that makes a label of the typed name; a row every
// message carries is taken off, any other put on.
class LabelPaletteModel : public ListPaletteModel {
    Q_OBJECT
public:
    struct Choice {
        std::variant<MailLabel, MailFolder, QString> kind;   // a label, a Gmail label, a name to create
        QString id() const;
        QString title() const;
        bool isCreate() const { return std::holds_alternative<QString>(kind); }
    };

    // `close` ends the palette (the frame removes it).
    LabelPaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent = nullptr);

    QList<Choice> choices() const;
    // Whether every message carries the row's label.
    bool carries(const Choice &choice) const;
    // Closes the palette, then puts the label on or takes it off.
    void choose(const Choice &choice);

protected:
    QStringList choiceIDs() const override;
    void chooseAt(qsizetype row) override;

private:
    QList<MailMessage> messages() const;
};

// The label palette over the main window: the field, the rows with their
// ticks, and the key hints. Arrows (and Ctrl+N, Ctrl+P) move, Return puts on
// or takes off, Escape closes.
class LabelPalette : public ListPalette {
    Q_OBJECT
public:
    LabelPalette(const PaletteMail &mail, const QStringList &ids, std::function<void()> close, QWidget *parent = nullptr);

    LabelPaletteModel *model() const { return m_model; }

private:
    LabelPaletteModel *m_model;
};

// The tint a new label takes from its name.
MailLabelTint tintForName(const QString &name);

} // namespace qb
