#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace qb {

// The button on a shown message that opens a screenshot editor window for
// it: a small image-crop icon with a hover tip "Screenshot (Beta)".
class ScreenshotButton : public QAbstractButton {
    Q_OBJECT
public:
    using Opener = std::function<void(const QString &messageID, std::optional<bool> allowsRemoteContent)>;
    ScreenshotButton(QString messageID, std::optional<bool> allowsRemoteContent, Opener open, QWidget *parent = nullptr);

    static QString title();
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_messageID;
    std::optional<bool> m_allowsRemote;
    Opener m_open;
};

} // namespace qb
