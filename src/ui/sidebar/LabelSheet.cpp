/*
 * Shows a form for a label's last name part, its parent and its tint, and writes the result to the
 * store's labels. The constructor splits an existing name into those fields; submit() joins them
 * again and checks the full name against the other labels. When an edit changes the path, the
 * names its nested labels would get are checked as well, before anything is written. A refusal
 * shows an error and leaves the dialog open, while success closes it with accept().
 */
#include "ui/sidebar/LabelSheet.h"

#include "ui/kit/FormChoice.h"
#include "mail/model/LabelKeyword.h"
#include "mail/model/LabelTree.h"
#include "mail/store/MailStore.h"
#include "mail/store/MessageMarks.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace qb {

namespace {

// A round colour button that holds no checked state: it asks the sheet for the current tint
// whenever it paints. The sheet must therefore repaint the swatches when the tint changes.
class Swatch : public QAbstractButton {
public:
    Swatch(MailLabel::Tint tint, LabelSheet *sheet) : QAbstractButton(sheet), m_tint(tint), m_sheet(sheet)
    {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(MailLabel::title(tint)));
        setAccessibleName(MailLabel::title(tint));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TintColor c = MailLabel::color(m_tint);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.red, c.green, c.blue));
        p.drawEllipse(QRectF(rect()));
        if (m_sheet->tint() == m_tint) {
            // The tick is a square centred in the circle, its size scaled from 10.
            const qreal s = scaled(10);
            IconSet::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), QStringLiteral("tick-02"), Qt::white);
        }
    }

private:
    MailLabel::Tint m_tint;
    LabelSheet *m_sheet;
};

// Whether two names would meet on a server: one keyword, or names that
// differ only in letter case (servers compare keywords without it).
bool sameOnServers(const QString &a, const QString &b)
{
    // Composed form first, so that an accented letter typed as one character equals the same
    // letter typed as a base letter plus an accent.
    const QString pa = labelPath(a).normalized(QString::NormalizationForm_C);
    const QString pb = labelPath(b).normalized(QString::NormalizationForm_C);
    // Either match is enough: names may yield one keyword though their case-folded paths differ.
    return labelKeyword(pa) == labelKeyword(pb) || pa.toCaseFolded() == pb.toCaseFolded();
}

// Static in effect: it is called while the members are still being initialised, so it gets the
// store and id as arguments. An id the store doesn't know gives the title for a new label.
QString sheetTitle(MailStore *store, const std::optional<QString> &editing)
{
    const std::optional<MailLabel> label = editing ? store->labels().label(*editing) : std::nullopt;
    return label ? LabelSheet::tr("Edit “%1”").arg(label->name) : LabelSheet::tr("New Label");
}

} // namespace

// The title is taken from m_editing and not from the parameter, which has been moved from by then;
// this works because m_editing is declared before m_frame.
LabelSheet::LabelSheet(MailStore *store, std::optional<QString> editing, QStringList ids, QWidget *parent)
    : QDialog(parent), m_store(store), m_editing(std::move(editing)), m_ids(std::move(ids)),
      m_frame(this, sheetTitle(store, m_editing))
{
    const std::optional<MailLabel> label = m_editing ? store->labels().label(*m_editing) : std::nullopt;
    QVBoxLayout *column = m_frame.column();
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QString name;
    std::optional<QString> parentPath;
    if (label) {
        // With the parts Work, Clients and Acme, the field gets Acme and parentPath becomes
        // Work/Clients. With a single part there is no parent.
        const QStringList parts = labelPathParts(label->name);
        name = parts.isEmpty() ? label->name : parts.last();
        if (parts.size() >= 2)
            parentPath = parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
        m_tint = label->tint;
    }
    m_name = new QLineEdit(name, this);
    m_name->setPlaceholderText(tr("Name"));
    m_name->setMinimumWidth(300);
    column->addWidget(m_name);

    QStringList parents;
    const QString own = label ? labelPath(label->name) : QString();
    // A label can't be nested under itself or its own descendants. The slash in the prefix
    // matters: editing Work drops Work and Work/Clients from the choices but keeps Workshop.
    for (const LabelTreeRow &row : MailLabels::treeRows(store->labels().labels()))
        if (!label || (row.path != own && !row.path.startsWith(own + QLatin1Char('/'))))
            parents << row.path;
    m_parent = new FormChoice(this);
    // The empty data is what submit() reads as no parent.
    m_parent->addItem(tr("None"), QString());
    for (const QString &p : parents)
        m_parent->addItem(p, p);
    // findData() gives -1 for a parent that isn't offered; the choice then falls back to index 0,
    // None.
    if (parentPath)
        m_parent->setCurrentIndex(std::max(0, m_parent->findData(*parentPath)));
    auto *nest = new QHBoxLayout;
    auto *nestTitle = new QLabel(tr("Nest under"), this);
    nestTitle->setTextFormat(Qt::PlainText);
    nest->addWidget(nestTitle);
    nest->addWidget(m_parent, 1);
    column->addLayout(nest);
    nestTitle->setVisible(!parents.isEmpty());
    m_parent->setVisible(!parents.isEmpty());

    auto *colours = new QHBoxLayout;
    colours->setSpacing(8);
    for (const MailLabel::Tint t : MailLabel::allTints()) {
        auto *swatch = new Swatch(t, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, t] { setTint(t); });
        colours->addWidget(swatch);
        m_swatches << swatch;
    }
    colours->addStretch(1);
    column->addLayout(colours);

    m_action = m_frame.finish(label ? tr("Save") : tr("Create"));
    connect(m_action, &QAbstractButton::clicked, this, &LabelSheet::submit);
    // Runs at every edit of the name and once by hand below, so the button starts in the right
    // state. An error refers to the name as it was submitted, so editing takes it away.
    const auto refresh = [this] {
        const QString trimmed = m_name->text().trimmed();
        m_action->setEnabled(!trimmed.isEmpty() || m_name->text().contains(QLatin1Char('\n')));
        m_frame.hideError();
    };
    connect(m_name, &QLineEdit::textChanged, this, refresh);
    refresh();
}

void LabelSheet::setTint(MailLabel::Tint tint)
{
    m_tint = tint;
    // All are repainted, since the old swatch loses its tick and the new one gains it.
    for (QWidget *w : m_swatches)
        w->update();
}

QString LabelSheet::errorText() const
{
    return m_frame.errorText();
}

void LabelSheet::showError(const QString &text)
{
    m_frame.showError(text);
}

// Performs every check first and writes last, so each early return leaves the labels untouched and
// the dialog open.
void LabelSheet::submit()
{
    if (!m_store)
        return;
    const QString trimmed = m_name->text().trimmed();
    if (trimmed.isEmpty())
        return;
    const QString parent = m_parent->currentData().toString();
    const QString full = parent.isEmpty() ? trimmed : parent + QLatin1Char('/') + trimmed;
    // Two labels of one name would share one keyword on the servers (which
    // compare keywords without regard to case), so that putting one on a
    // message would put both.
    MailLabels &labels = m_store->labels();
    // The edited label is skipped, or saving just a new colour or a change of letter case would
    // collide with itself.
    for (const MailLabel &l : labels.labels())
        if (l.id != m_editing.value_or(QString()) && sameOnServers(l.name, full)) {
            showError(tr("A label named “%1” already exists.").arg(l.name));
            return;
        }
    if (m_editing) {
        // The labels nested under this one move with it; when one of them
        // would land on a name another label has, nothing is renamed.
        if (const auto before = labels.label(*m_editing)) {
            const QString oldPath = labelPath(before->name);
            const QString newPath = labelPath(full);
            const QString oldPrefix = oldPath + QLatin1Char('/');
            // With an unchanged path, as when only the tint differs, the nested labels keep their
            // names and need no check.
            if (!oldPath.isEmpty() && oldPath != newPath) {
                // Labels that move together can't block each other: their current names are about
                // to be vacated, so only labels outside this set count as collisions.
                QSet<QString> moving{*m_editing};
                QList<std::pair<QString, QString>> moves;   // (current name, new name)
                for (const MailLabel &l : labels.labels())
                    if (labelPath(l.name).startsWith(oldPrefix)) {
                        moving.insert(l.id);
                        // Renaming Work to Jobs turns Work/Clients into Jobs/Clients: cutting the
                        // 4 characters of the old path leaves /Clients, which already has its
                        // slash.
                        moves.append({l.name, newPath + labelPath(l.name).mid(oldPath.size())});
                    }
                for (const auto &[name, renamed] : moves)
                    for (const MailLabel &l : labels.labels())
                        if (!moving.contains(l.id) && sameOnServers(l.name, renamed)) {
                            showError(tr("“%1” can't become “%2”: a label named “%3” already exists.")
                                          .arg(name, renamed, l.name));
                            return;
                        }
            }
        }
        labels.editLabel(*m_editing, full, m_tint);
    } else {
        // The label has to exist first, because the messages are marked with the id it gets here.
        const MailLabel made = labels.addLabel(full, m_tint);
        if (!m_ids.isEmpty())
            m_store->marks().addLabel(made.id, m_ids, true, true);
    }
    accept();
}

} // namespace qb
