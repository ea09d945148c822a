/*
 * Offers labels for a set of messages in a searchable palette and puts the chosen one on or takes
 * it off. The model builds its choices from the typed text: matching labels, then custom Gmail
 * folders when the messages found share one Gmail account, then a row to create a label of that
 * name. LabelRows holds a copy of those choices for the view, and LabelRowDelegate draws them
 * through its roles. Choosing closes the palette before the change is made, with the direction
 * settled beforehand from what the messages carry.
 */
#include "ui/palette/LabelPalette.h"

#include "platform/base/StartTask.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/SearchFolding.h"
#include "platform/base/Text.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/PaletteLook.h"
#include <QWidget>
#include "ui/window/MessageCommands.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Typed text found at the start of a word of the name, case and accents aside.
bool containsWord(const QString &typed, const QString &name)
{
    return containsFoldedWord(foldForSearch(typed), name);
}

} // namespace

// The prefix keeps the three kinds apart, so a label whose id is "x" and a typed name "x" give
// "label|x" and "create|x". The create id holds the typed name and so changes as the user types.
QString LabelPaletteModel::Choice::id() const
{
    if (const auto *label = std::get_if<MailLabel>(&kind))
        return QStringLiteral("label|") + label->id;
    if (const auto *folder = std::get_if<MailFolder>(&kind))
        return QStringLiteral("gmail|") + folder->id();
    return QStringLiteral("create|") + std::get<QString>(kind);
}

QString LabelPaletteModel::Choice::title() const
{
    if (const auto *label = std::get_if<MailLabel>(&kind))
        return label->name;
    if (const auto *folder = std::get_if<MailFolder>(&kind))
        return folder->displayPath();
    return tr("Create Label “%1”", "A row of Label…: makes a label of the name typed and puts it on.").arg(std::get<QString>(kind));
}

LabelPaletteModel::LabelPaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent)
    : ListPaletteModel(mail, std::move(ids), std::move(close), parent)
{
    selectFirst();
    if (mail) {
        // The first signal can change which rows exist, the second which of them are ticked; both
        // are passed on as one change. Without mail there is nothing to listen to and choices()
        // stays empty.
        connect(mail.labels, &MailLabels::labelsChanged, this, &LabelPaletteModel::changed);
        connect(mail.storeSignals, &StoreSignals::messagesTickChanged, this, &LabelPaletteModel::changed);
    }
}

QList<MailMessage> LabelPaletteModel::messages() const
{
    QList<MailMessage> out;
    if (!mail())
        return out;
    for (const QString &id : ids())
        if (const MailMessage *m = mail().stored->find(id))
            out.append(*m);
    return out;
}

QList<LabelPaletteModel::Choice> LabelPaletteModel::choices() const
{
    QList<Choice> out;
    if (!mail())
        return out;
    const QString typed = text::trimmedSpacesAndTabs(query());
    for (const MailLabel &label : mail().labels->labels())
        if (typed.isEmpty() || containsWord(typed, label.name))
            out.append(Choice{label});
    // Gmail rows need exactly one account among the messages found: with messages from two
    // accounts the set holds two entries and no Gmail folder is offered, and the same goes when
    // none was found.
    QSet<QString> accounts;
    for (const MailMessage &m : messages())
        accounts.insert(m.accountID());
    if (accounts.size() == 1) {
        const auto account = mail().directory->account(*accounts.begin());
        if (account && account->kind == MailAccount::Kind::gmail)
            for (const MailFolder &f : mail().gmailLabels->folders(account->id))
                if (f.role == MailFolder::Role::custom && (typed.isEmpty() || containsWord(typed, f.displayPath())))
                    out.append(Choice{f});
    }
    // The create row compares whole names, ignoring case but not accents: typing "work" beside a
    // label "Work" offers no new label, while "resume" beside "Résumé" does. Gmail folders aren't
    // consulted, so a folder of the same name doesn't hold the row back.
    const QString name = text::trimmedWhitespaceAndNewlines(query());
    if (!name.isEmpty()) {
        const auto &labels = mail().labels->labels();
        const bool exists = std::any_of(labels.begin(), labels.end(),
                                        [&](const MailLabel &l) { return l.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (!exists)
            out.append(Choice{name});
    }
    return out;
}

bool LabelPaletteModel::carries(const Choice &choice) const
{
    // The empty case must be ruled out first, since std::all_of is true for an empty list and
    // would tick each row.
    const QList<MailMessage> held = messages();
    if (held.isEmpty() || choice.isCreate() || !mail())
        return false;
    if (const auto *label = std::get_if<MailLabel>(&choice.kind))
        return std::all_of(held.begin(), held.end(),
                           [&](const MailMessage &m) { return mail().labels->hasLabel(m, label->id); });
    // Labels and create rows have returned by now, so the choice must hold a folder here.
    const MailFolder &folder = std::get<MailFolder>(choice.kind);
    return std::all_of(held.begin(), held.end(), [&](const MailMessage &m) {
        // A message carries the folder either by lying in it or by listing its path among its
        // Gmail labels; when it has no such list, only the first test can succeed.
        return m->folderID == folder.id() || (m->gmailLabels && m->gmailLabels->contains(folder.path));
    });
}

QStringList LabelPaletteModel::choiceIDs() const
{
    QStringList out;
    for (const Choice &c : choices())
        out.append(c.id());
    return out;
}

// Builds the choices afresh, so the row must be counted against the current query and must be in
// range.
void LabelPaletteModel::chooseAt(qsizetype row)
{
    choose(choices().at(row));
}

void LabelPaletteModel::choose(const Choice &choice)
{
    // Must be read before the change below. If two of three messages have the label this is false
    // and the label goes on all three; if all three have it, it comes off.
    const bool wasOn = carries(choice);
    // The palette and its model go at once.
    const PaletteMail mail = this->mail();
    const QStringList ids = this->ids();
    close();
    if (!mail)
        return;
    if (const auto *label = std::get_if<MailLabel>(&choice.kind)) {
        mail.marks->addLabel(label->id, ids, !wasOn, true);
    } else if (const auto *folder = std::get_if<MailFolder>(&choice.kind)) {
        // The Gmail change runs as a task, and this method returns without its outcome.
        startTask(mail.gmailLabels->setLabel(*folder, ids, !wasOn, true));
    } else {
        const QString name = std::get<QString>(choice.kind);
        // The label has to exist before it can be put on, because the marks refer to it by id.
        // Being new, it is put on without looking at wasOn.
        const MailLabel made = mail.labels->addLabel(name, tintForName(name));
        mail.marks->addLabel(made.id, ids, true, true);
    }
}

// ---- the view ----

namespace {

using PaletteLook::listHeight;
using PaletteLook::rowHeight;
using PaletteLook::cardWidth;

enum Role { IDRole = Qt::UserRole + 1, IconRole, TintRole, CarriesRole, SelectedRole, CreateRole };

// Rows for the view, copied from the model's choices at each refill. Row numbers refer to this
// copy until the next refill, even if the model's choices have moved on; the tick and the
// selection are asked of the model each time.
class LabelRows : public ListPalette::Rows {
public:
    LabelRows(LabelPaletteModel *model, QObject *parent) : Rows(parent), m_model(model) { refill(); }
    void refill() override
    {
        // The copy is replaced inside a reset, so the view drops its old indexes along with the
        // old rows.
        beginResetModel();
        m_choices = m_model->choices();
        endResetModel();
    }
    int rowOf(const QString &id) const override
    {
        for (int i = 0; i < m_choices.size(); ++i)
            if (m_choices[i].id() == id)
                return i;
        return -1;
    }
    void chooseRow(int row) override { m_model->choose(m_choices.at(row)); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_choices.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_choices.size())
            return {};
        const auto &c = m_choices.at(index.row());
        switch (role) {
        case Qt::DisplayRole: return c.title();
        case IDRole: return c.id();
        case TintRole:
            if (const auto *label = std::get_if<MailLabel>(&c.kind))
                return int(label->tint);
            // Zero is a real tint, so a row without one answers -1, and the delegate tests for
            // tint >= 0.
            return -1;
        case CarriesRole: return m_model->carries(c);
        case SelectedRole: return m_model->selected() == c.id();
        case CreateRole: return c.isCreate();
        default: return {};
        }
    }

private:
    LabelPaletteModel *m_model;
    QList<LabelPaletteModel::Choice> m_choices;
};

class LabelRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The two extra pixels are the gap between rows: paint() insets the row by one at the top and
    // one at the bottom.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(100, rowHeight + 2); }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *on = option.widget;
        const qreal scale = AppTextSize::current().scale();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
        const bool selected = index.data(SelectedRole).toBool();
        if (selected)
            PaletteLook::paintSelection(*p, row, on);
        qreal x = row.left() + 12;
        const QColor secondary = Palette::secondaryText.resolve(on);
        const int tint = index.data(TintRole).toInt();
        const QColor iconColour = tint >= 0 ? tintColour(MailLabel::Tint(tint), schemeOf(on)) : secondary;
        const qreal icon = 16 * scale;
        // The icon is centred in a slot 22 wide, which leaves 3 on each side at scale 1. The slot
        // doesn't grow with the text size, so titles start at the same x at any scale.
        IconSet::paint(*p, QRectF(x + (22 - icon) / 2, row.center().y() - icon / 2, icon, icon),
                       index.data(CreateRole).toBool() ? HugeIcon::plus : HugeIcon::label, iconColour);
        x += 22 + 10;
        // The right edge moves inwards as the key cap and then the tick take their space, and the
        // title gets what remains.
        qreal right = row.right() - 12;
        if (selected)
            right = PaletteLook::paintKeyCap(*p, QStringLiteral("↩"), right, row.center().y(), on) - 10;
        if (index.data(CarriesRole).toBool()) {
            const qreal tick = 12 * scale;
            IconSet::paint(*p, QRectF(right - tick, row.center().y() - tick / 2, tick, tick), HugeIcon::tick, secondary);
            right -= tick + 10;
        }
        const QFont titleFont = kitFont(13);
        p->setFont(titleFont);
        p->setPen(Palette::text.resolve(on));
        const QString title =
            QFontMetricsF(titleFont).elidedText(index.data().toString(), Qt::ElideRight, std::max<qreal>(0, right - x));
        p->drawText(QRectF(x, row.top(), right - x, row.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        p->restore();
    }
};

} // namespace

LabelPalette::LabelPalette(const PaletteMail &mail, const QStringList &ids, std::function<void()> close, QWidget *parent)
    : ListPalette(HugeIcon::label, cardWidth, parent)
{
    m_model = new LabelPaletteModel(mail, ids, std::move(close), this);
    // Counts the ids handed in, whether or not the store finds each message.
    field()->setPlaceholderText(ids.size() == 1 ? tr("Label message") : tr("Label %1 messages").arg(ids.size()));
    addList(m_model, new LabelRows(m_model, this), new LabelRowDelegate(nullptr), tr("No label matches."),
            tr("to choose"), tr("to put on or take off"));
    restyle();
    refill();
    place();
}

// Picks a tint from the name alone, so the same name gets the same tint on each run.
MailLabelTint tintForName(const QString &name)
{
    // Composed and decomposed accents, and upper and lower case, are made equal first, so "Work"
    // and "work" share a tint.
    const QString key = text::nfc(name).toLower();
    if (key.isEmpty())
        return MailLabelTint::orange;
    // This is 32-bit FNV-1a over the UTF-8 bytes; the unsigned multiplication is meant to wrap.
    quint32 hash = 2166136261u;
    for (char byte : key.toUtf8()) {
        // Where char is signed, a byte such as 0xC3 would widen to a negative number and flip the
        // upper bits too; the cast keeps it at 195.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // The remainder is 0 to 9, so this relies on the tints being numbered from zero with at least
    // ten of them.
    return MailLabelTint(hash % 10);
}

} // namespace qb
