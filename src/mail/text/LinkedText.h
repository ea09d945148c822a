#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace qb {

// Text for display in which some stretches are links: the styled text that
// message bubbles and plain-text bodies show. A view turns it into its own
// rich text (toHtml) or paints the runs itself.
class LinkedText {
public:
    struct Run {
        QString text;
        QUrl link; // empty: plain text
        friend bool operator==(const Run &, const Run &) = default;
    };

    void append(const QString &text, const QUrl &link = {});
    void append(const LinkedText &other);

    const QList<Run> &runs() const { return m_runs; }
    QString plainText() const;
    // The links in order, as (text, address) pairs.
    QList<Run> links() const;
    // Escaped rich text: links as <a href>, line feeds as <br>.
    QString toHtml() const;

    friend bool operator==(const LinkedText &, const LinkedText &) = default;

private:
    QList<Run> m_runs;
};

// The web and mail addresses in `text` made links, the way a platform link
// detector finds them: "scheme://…", "www.…" (as https) and bare mail
// addresses (as mailto:), with trailing punctuation left out of the link.
LinkedText linkifiedText(const QString &text);

// Escapes text for generated HTML: "&", then "<", then ">"; quotes stay.
QString escapedForHTML(QStringView text);

} // namespace qb
