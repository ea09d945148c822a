#include "ui/kit/AppIconChoice.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qb {

namespace {

const QString makerSite = QStringLiteral("https://quillbox.app");

// The acknowledgements kept among the resources; empty when missing.
QString acknowledgements()
{
    QFile file(QStringLiteral(":/settings/Acknowledgements.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Decoded as UTF-8 whatever the system's locale, so accented names in the text come out right.
    return QString::fromUtf8(file.readAll());
}

// The version, What's New, feedback, updates, support and the acknowledgements.
class AboutPane : public SettingsPane {
public:
    explicit AboutPane(SettingsContext &c) : SettingsPane(SettingsTab::about, c)
    {
        section();
        auto *icon = new QLabel;
        icon->setPixmap(QPixmap::fromImage(AppIcons::image(AppIconChoice::standard, 96))
                            .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto *name = new QLabel(c.appName);
        // QLabel guesses the format by default, so a name holding something like "<b>" would be
        // taken for markup without this.
        name->setTextFormat(Qt::PlainText);
        name->setFont(kitFont(13, QFont::Bold));
        auto *version = new QLabel(settingsText("Version %1 (%2)").arg(c.version, c.build));
        version->setTextFormat(Qt::PlainText);
        version->setObjectName(QStringLiteral("version"));
        version->setFont(kitFont(10));
        setInk(version, Palette::secondaryText);
        auto *texts = new QWidget;
        auto *tv = new QVBoxLayout(texts);
        tv->setContentsMargins(0, 0, 0, 0);
        tv->setSpacing(2);
        tv->addWidget(name);
        tv->addWidget(version);
        row(line({icon, texts, nullptr}, 10));

        section();
        // The function is looked up at the click, not now, so one put into the context later still
        // works. While it is unset, a click does nothing.
        auto *whatsNew = button(settingsText("What's New"), [this] {
            if (context().showWhatsNew)
                context().showWhatsNew();
        });
        auto *feedback = button(settingsText("Send Feedback…"), [this] {
            if (context().openFeedback)
                context().openFeedback();
        });
        auto *update = button(settingsText("Check for Updates…"), [this] {
            if (context().checkForUpdates)
                context().checkForUpdates();
        });
        update->setObjectName(QStringLiteral("updateButton"));
        // Read once while building: a function set later does not enable the button, though the
        // title below is asked for again on refresh.
        update->setEnabled(bool(c.checkForUpdates));
        onRefresh([this, update] {
            if (context().updateMenuTitle)
                update->setText(context().updateMenuTitle());
        });
        auto *thanks = button(settingsText("Acknowledgements…"), [this] { showAcknowledgements(); });
        thanks->setObjectName(QStringLiteral("acknowledgements"));
        for (QWidget *b : {whatsNew, feedback, update, thanks})
            row(line({b, nullptr}));

        // Strict parsing gives an invalid URL for an address it cannot accept, and the support
        // section is then left out. Emptiness is tested separately, so the row does not depend on
        // how a bare "mailto:" parses.
        const QUrl mail(QStringLiteral("mailto:") + c.supportEmail, QUrl::StrictMode);
        if (!c.supportEmail.isEmpty() && mail.isValid()) {
            section();
            // Both values go into markup, so they are escaped first. Passing them in one arg()
            // call matters too: chained calls would search the inserted URL again, and an encoded
            // space, "%20", would be taken for a place marker.
            auto *link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(mail.toString().toHtmlEscaped(),
                                                                              c.supportEmail.toHtmlEscaped()));
            link->setObjectName(QStringLiteral("support"));
            link->setTextFormat(Qt::RichText);
            link->setOpenExternalLinks(true);
            row(settingsLabel(SettingsLabel::support), link);
        }

        section();
        // Chaining is fine here because the year goes in first and digits hold no place marker.
        // The plain %1 also keeps 1999 as "1999", without a group separator.
        auto *copyright = new QLabel(settingsText("© %1 %2").arg(QDate::currentDate().year()).arg(c.appName));
        copyright->setTextFormat(Qt::PlainText);
        copyright->setObjectName(QStringLiteral("copyright"));
        copyright->setFont(kitFont(10));
        setInk(copyright, Palette::secondaryText);
        row(copyright);
        if (const QUrl site(makerSite); site.isValid()) {
            auto *maker = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toString(), settingsText("Built with Ridirez")));
            maker->setFont(kitFont(10));
            maker->setTextFormat(Qt::RichText);
            maker->setOpenExternalLinks(true);
            row(maker);
        }
    }

private:
    // Builds a new sheet for each call. open() makes it modal to the window and returns at once,
    // so the sheet must outlive this method. The window is its parent, and WA_DeleteOnClose frees
    // it when Done accepts it or the user closes it.
    void showAcknowledgements()
    {
        auto *sheet = new QDialog(window());
        sheet->setObjectName(QStringLiteral("acknowledgementsSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowTitle(settingsText("Acknowledgements"));
        sheet->resize(600, 480);
        auto *v = new QVBoxLayout(sheet);
        auto *text = new QPlainTextEdit(acknowledgements());
        text->setObjectName(QStringLiteral("acknowledgementsText"));
        text->setReadOnly(true);
        QFont mono = kitFont(11);
        mono.setFamily(QStringLiteral("monospace"));
        // The hint lets Qt choose another fixed-width font where no family is called "monospace".
        mono.setStyleHint(QFont::Monospace);
        text->setFont(mono);
        v->addWidget(text, 1);
        auto *buttons = new QDialogButtonBox;
        QPushButton *done = buttons->addButton(settingsText("Done"), QDialogButtonBox::AcceptRole);
        done->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
        v->addWidget(buttons);
        sheet->open();
    }
};

} // namespace

SettingsPane *makeAboutPane(SettingsContext &context)
{
    return new AboutPane(context);
}

} // namespace qb
