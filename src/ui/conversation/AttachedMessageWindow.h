#pragma once

#include "ui/web/MessageContextActions.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace qb {

class MeasuredMessagePage;

// A message carried inside another, ready to show: its headers as display
// texts and its body as one HTML page (inline pictures carried inside it).
struct AttachedMessage {
    QString id;
    QString subject, from, to, cc;
    std::optional<QDateTime> date;
    QString html;

    // Nothing when the bytes are no message: no header block a message has.
    static std::optional<AttachedMessage> parse(const QByteArray &bytes, const QString &id);
};

// The window of an attached message: its header above its body, remote
// pictures held back until "Load Images". One window per file.
class AttachedMessageWindow : public QWidget {
    Q_OBJECT
public:
    AttachedMessageWindow(AttachedMessage message, const QString &fileName, KeepFromMessage keep = {},
                          QWidget *parent = nullptr);

    // Opens the file's window, or brings forward the one it has. False
    // when the file can't be read or holds no message: then nothing opens.
    static bool open(const QString &path, const KeepFromMessage &keep = {});
    static AttachedMessageWindow *window(const QString &path);
    static int count();

    const AttachedMessage &message() const { return m_message; }
    bool loadsPictures() const { return m_loadsPictures; }
    QWidget *loadImagesButton() const { return m_loadImages; }
    MeasuredMessagePage *page() const;

private:
    void showPage();

    AttachedMessage m_message;
    KeepFromMessage m_keep;
    bool m_loadsPictures = false;
    QWidget *m_loadImages = nullptr;
    QPointer<MeasuredMessagePage> m_page;
    QWidget *m_pageBox = nullptr;
};

} // namespace qb
