/*
 * Builds the sheet for one smart folder and keeps its controls in step with the editor model,
 * which holds the copy being edited. User input goes to the model; the model's folderChanged
 * signal comes back to folderChanged(), which updates the name, the match picker, the rule rows,
 * Save and the footer. Handlers listen to signals for user actions, and programmatic updates are
 * blocked, so the two directions do not feed each other. Closing also goes through the model: its
 * callback sets m_closing and ends the dialog with the result chosen beforehand.
 */
#include "ui/smart/SmartFolderEditor.h"

#include "ui/kit/FormChoice.h"
#include "core/PaletteChoices.h"
#include "mail/model/Localized.h"
#include "mail/model/MailLabels.h"
#include "mail/smart/SmartStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/smart/FormRows.h"
#include "ui/smart/SmartRuleRow.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

// One group of the form: the card colour in a rounded rectangle with a
// hairline border, its rows inside.
class FormSection : public QWidget {
public:
    explicit FormSection(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 4, 14, 4);
        layout->setSpacing(0);
        followPaletteChoices(this);
    }
    // The cast holds because the constructor installs a QVBoxLayout; replacing that layout with
    // another kind would break it.
    QVBoxLayout *rows() const { return static_cast<QVBoxLayout *>(layout()); }
    // A row, with a hairline above it unless it is the first.
    void addRow(QWidget *row)
    {
        // Anything already in the layout counts, including widgets put there directly through
        // rows(), such as the box of rule rows.
        if (rows()->count() > 0)
            rows()->addWidget(new Hairline(this));
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 6, 0, 6);
        row->setParent(holder);
        layout->addWidget(row);
        rows()->addWidget(holder);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the centre of the one-wide border on pixel centres, so it
        // stays sharp and inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, ChoiceColors::cardColor().resolve(this));
        p.strokePath(path, QPen(Palette::line.resolve(this), 1));
    }
};

} // namespace

// The model gets a callback for closing the sheet. It raises m_closing first, so that a reject()
// arriving from then on goes to QDialog and does not cancel the model again. The result is
// Accepted only if the Save handler set it before calling the model.
SmartFolderEditor::SmartFolderEditor(SmartStore &store, SmartFolder folder, QWidget *parent)
    : QDialog(parent), m_model(store, std::move(folder), [this] {
          m_closing = true;
          done(result() == Accepted ? Accepted : Rejected);
      })
{
    setModal(true);
    setFixedSize(520, 460);
    setWindowTitle(m_model.title());
    setAutoFillBackground(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The toolbar: Cancel, the title, Save.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 10, 14, 10);
    m_cancel = new PillButton(localized("Cancel"), bar);
    m_save = new PillButton(localized("Save"), bar, true);
    m_save->setDefault(true);
    m_title = new QLabel(m_model.title(), bar);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(m_cancel);
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_save);
    root->addWidget(bar);
    root->addWidget(new Hairline(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 14, 20, 14);
    form->setSpacing(12);

    auto *nameSection = new FormSection(content);
    // Made without a parent; titledRow() gives it one, and so ownership.
    m_name = new QLineEdit(m_model.folder().name);
    m_name->setPlaceholderText(localized("Name"));
    m_name->setAccessibleName(localized("Name"));
    nameSection->addRow(titledRow(localized("Name"), m_name, nameSection));
    form->addWidget(nameSection);

    auto *rulesSection = new FormSection(content);
    m_match = new FormChoice;
    m_match->addItem(localized("all of the rules"), true);
    m_match->addItem(localized("any of the rules"), false);
    m_match->setAccessibleName(localized("Messages that match"));
    m_match->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *matchRow = titledRow(localized("Messages that match"), m_match, rulesSection);
    // titledRow() lets the control at index 1 take the spare width. Here that stretch is removed
    // and an empty one goes in before the picker, which moves to the trailing edge at its own
    // width. The casts depend on titledRow() using a QHBoxLayout.
    static_cast<QHBoxLayout *>(matchRow->layout())->setStretch(1, 0);
    static_cast<QHBoxLayout *>(matchRow->layout())->insertStretch(1, 1);
    rulesSection->addRow(matchRow);
    m_rulesBox = new QWidget(rulesSection);
    m_rulesLayout = new QVBoxLayout(m_rulesBox);
    m_rulesLayout->setContentsMargins(0, 0, 0, 0);
    m_rulesLayout->setSpacing(0);
    // Added without addRow(), because rebuildRows() puts a hairline above each rule itself. With
    // addRow() the first rule would have two lines above it.
    rulesSection->rows()->addWidget(m_rulesBox);
    m_addRule = new QPushButton(localized("Add Rule"));
    m_addRule->setFlat(true);
    m_addRule->setCursor(Qt::PointingHandCursor);
    auto *addRow = new QWidget;
    auto *addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    m_addRule->setParent(addRow);
    addLayout->addWidget(m_addRule);
    addLayout->addStretch(1);
    rulesSection->addRow(addRow);
    form->addWidget(rulesSection);

    m_footer = new QLabel(content);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(14, 0, 14, 0);
    form->addWidget(m_footer);
    form->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Set before save(), since the closing callback reads result() and would otherwise end the
        // dialog as Rejected.
        setResult(Accepted);
        m_model.save();
        // The sheet is still open, so the save did not go through to closing. The result goes back
        // to Rejected, or a later Cancel would end the dialog as Accepted.
        if (!m_closing)
            setResult(Rejected);
    });
    // textEdited comes from typing and not from setText(), so the update in folderChanged() does
    // not return here as an edit.
    connect(m_name, &QLineEdit::textEdited, &m_model, &SmartFolderEditorModel::setName);
    connect(m_match, &QComboBox::activated, this, [this](int i) { m_model.setMatchesAll(m_match->itemData(i).toBool()); });
    connect(m_addRule, &QPushButton::clicked, this, [this] {
        // The focus step below counts on folderChanged() having run by the time addRule() returns,
        // so that the last row is the new one. A row without a words field leaves the focus where
        // it is.
        m_model.addRule();
        // The new rule's words are what the user types next.
        if (!m_rows.isEmpty())
            if (auto *words = m_rows.last()->wordsField())
                words->setFocus();
    });
    connect(&m_model, &SmartFolderEditorModel::folderChanged, this, &SmartFolderEditor::folderChanged);
    connect(&m_model, &SmartFolderEditorModel::matchCountChanged, this,
            [this] { m_footer->setText(m_model.matchCountText()); });
    // A label made or removed elsewhere shows in the label pickers at once.
    if (MailLabels *labels = store.labels())
        connect(labels, &MailLabels::labelsChanged, this, &SmartFolderEditor::folderChanged);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &SmartFolderEditor::applyLook);
    connect(&PaletteChoices::current(), &PaletteChoices::accentChanged, this, &SmartFolderEditor::applyLook);

    // The look comes before the rows: rows made by folderChanged() measure their title column in
    // the font they inherit from the dialog.
    applyLook();
    folderChanged();
    // A new folder starts with its name; an existing one is not typed over by accident.
    if (m_model.folder().name.isEmpty())
        m_name->setFocus();
    else
        m_cancel->setFocus();
}

void SmartFolderEditor::reject()
{
    // Escape or the window's close: the copy is dropped.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    // The dialog is not closed here; that is left to the callback given to the model, which comes
    // back with m_closing set.
    m_model.cancel();
}

// Brings every control in line with the model. It may run at any time, also while the user is
// typing, so it changes as little as it can.
void SmartFolderEditor::folderChanged()
{
    const SmartFolder &f = m_model.folder();
    // setText() moves the cursor to the end, so it is skipped when the field already holds the
    // name, as it does after the user's own keystroke.
    if (m_name->text() != f.name) {
        const QSignalBlocker block(m_name);
        m_name->setText(f.name);
    }
    {
        const QSignalBlocker block(m_match);
        m_match->setCurrentIndex(f.matchesAll ? 0 : 1);
    }
    QStringList ids;
    for (const SmartRule &r : f.rules)
        ids.append(r.id);
    QStringList shown;
    for (const SmartRuleRow *row : m_rows)
        shown.append(row->ruleID());
    // Both lists are compared in order. Shown a, b against rules a, b, c rebuilds, as does a
    // change of order; equal lists mean that just the contents can differ, and the rows refresh in
    // place.
    if (ids != shown)
        rebuildRows();
    else
        for (SmartRuleRow *row : m_rows)
            row->refresh();
    m_save->setEnabled(m_model.canSave());
    m_footer->setText(m_model.matchCountText());
}

void SmartFolderEditor::rebuildRows()
{
    // Rows of rules still there stay, so that a field being typed in keeps
    // its focus and cursor.
    QHash<QString, SmartRuleRow *> kept;
    for (SmartRuleRow *row : m_rows)
        kept.insert(row->ruleID(), row);
    // Empties the layout without destroying the rule rows. Deleting a layout item leaves its
    // widget alive, so the hairlines are deleted explicitly and the rows wait in `kept`.
    while (QLayoutItem *item = m_rulesLayout->takeAt(0)) {
        if (QWidget *w = item->widget(); w && !qobject_cast<SmartRuleRow *>(w))
            w->deleteLater();
        delete item;
    }
    m_rows.clear();
    for (const SmartRule &r : m_model.folder().rules) {
        // take() removes the row from `kept`, so what remains after the loop belongs to rules that
        // are gone. With rows a, b, c and rules a, c, only b is left over.
        SmartRuleRow *row = kept.take(r.id);
        if (row)
            row->refresh();
        else
            row = new SmartRuleRow(m_model, r.id, m_rulesBox);
        m_rulesLayout->addWidget(new Hairline(m_rulesBox));
        auto *holder = row;
        holder->setContentsMargins(0, 5, 0, 5);
        m_rulesLayout->addWidget(holder);
        row->show();
        m_rows.append(row);
    }
    for (SmartRuleRow *gone : kept) {
        gone->hide();
        gone->deleteLater(); // its remove button may be mid-click
    }
}

// Runs at construction and again after a change of text scale, accent, style or application
// palette. The footer's palette and the button's style sheet hold colours already resolved, which
// would otherwise stay as they were.
void SmartFolderEditor::applyLook()
{
    setFont(kitFont(13));
    m_title->setFont(kitFont(13, QFont::DemiBold));
    m_footer->setFont(kitFont(11));
    QPalette footerColours = m_footer->palette();
    footerColours.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_footer->setPalette(footerColours);
    // A plain accent text, flush with the rows' titles.
    m_addRule->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0; text-align: left; color: %1; }")
                                 .arg(ChoiceColors::accentColor().name()));
}

void SmartFolderEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange)
        applyLook();
    QDialog::changeEvent(event);
}

} // namespace qb
