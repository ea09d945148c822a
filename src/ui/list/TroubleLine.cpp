/*
 * Shows the store's connection trouble as one line of text beside a spinner and hides itself when
 * there is none. refresh() asks for the line anew whenever the trouble, the accounts or the
 * selected mailbox change, so the widget holds no trouble of its own beyond the text shown.
 * restyle() separately sets font and colours after a change of text scale or palette.
 */
#include "ui/list/TroubleLine.h"

#include "mail/store/ConnectionTrouble.h"
#include "mail/store/ListState.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>

namespace qb {

TroubleLine::TroubleLine(MailStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("connectionTrouble"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14 + 10, 2, 14 + 10, 6);
    row->setSpacing(6);
    m_spinner = new Spinner(this, ControlSize::mini);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The text takes all the spare width, which it needs for wrapping.
    row->addWidget(m_text, 1);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &TroubleLine::restyle);
    restyle();
    // Hidden before the store is looked at, so without a store the line stays hidden.
    hide();
    if (!store)
        return;
    connect(&store->loadTrouble().connection(), &ConnectionTrouble::lineChanged, this, &TroubleLine::refresh);
    // A removed account's trouble is no longer told.
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::accounts || p == MailStore::Property::selectedMailbox)
            refresh();
    });
    // Picks up trouble that began before this line was made, for which no signal will come.
    refresh();
}

QString TroubleLine::message() const
{
    return m_text->text();
}

void TroubleLine::refresh()
{
    QString line;
    if (m_store) {
        // Only the trouble of the accounts whose mail the list shows; a
        // mailbox of no folders of its own (a search, say) tells everyone's.
        QSet<QString> shown;
        // Several folders of one account add it just once, and ids the directory doesn't know are
        // skipped. If none is known, the set stays empty and the line covers every account.
        for (const QString &folderID : m_store->listState().shownFolders())
            if (const auto folder = m_store->directory().folder(folderID))
                shown.insert(folder->accountID());
        line = m_store->loadTrouble().connection().line(shown.isEmpty() ? std::nullopt : std::optional(shown));
    }
    m_text->setText(line);
    m_text->setToolTip(plainToolTip(line));
    setVisible(!line.isEmpty());
}

void TroubleLine::restyle()
{
    // The font is made for the present text scale, so it has to be set again on each change of
    // scale.
    m_text->setFont(kitFont(12));
    QPalette tp = m_text->palette();
    tp.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_text->setPalette(tp);
    m_spinner->setColour(Palette::secondaryText.resolve(this));
}

void TroubleLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the children's palettes and colours are set in restyle(), so this does not call itself
    // again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

} // namespace qb
