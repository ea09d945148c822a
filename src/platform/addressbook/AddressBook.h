#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// One card of an address book that carries at least one e-mail address.
struct AddressCard {
    QString identifier;
    QString name;           // the full name as the book formats it; may be empty
    QString organization;
    QStringList emails;     // in card order, as entered
    QStringList phones;
    std::optional<QByteArray> picture;
    bool operator==(const AddressCard &) const = default;
};

// The system address book as the contact book uses it: whether it may be
// read, asking for that, reading every card with an address, and telling
// of changes. GUI thread, except readCards.
class AddressBook : public QObject {
    Q_OBJECT
public:
    enum class Authorization { notDetermined, restricted, denied, authorized };
    using QObject::QObject;

    virtual Authorization authorization() const = 0;
    // Asks (which may show something) and gives the status afterwards.
    virtual QCoro::Task<Authorization> requestAccess() = 0;
    // Every card with an e-mail address, in the book's order. Blocking; runs
    // on any thread. Throws AddressBookError.
    virtual QList<AddressCard> readCards() const = 0;
    // Starts telling `changed` of the book's changes (idempotent).
    virtual void watch() {}

signals:
    void changed();
    // The watch is in place: changes from now on are told.
    void watching();
};

// An address book that can't be read: what the book said, for the user.
class AddressBookError : public std::exception {
public:
    explicit AddressBookError(QString description) : m_description(std::move(description)), m_what(m_description.toStdString()) {}
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// The cards of vCard text (3.0 or 4.0, folded lines, encodings, photos),
// read with libebook-contacts' parser; cards without an address left out.
QList<AddressCard> readVCards(const QByteArray &text);

// Evolution Data Server's address books, read over D-Bus: every enabled
// address book, always authorized.
std::unique_ptr<AddressBook> makeEvolutionAddressBook(QObject *parent = nullptr);
// Whether Evolution Data Server's address-book service is on the session bus.
bool evolutionAddressBookAvailable();

// A vCard file as the address book. Until a file is chosen the book is not
// determined; asking runs `choose`, which gives the file (none: denied).
class VCardFileAddressBook : public AddressBook {
    Q_OBJECT
public:
    using Chooser = std::function<QCoro::Task<std::optional<QString>>()>;
    explicit VCardFileAddressBook(std::optional<QString> path, QObject *parent = nullptr);

    void setChooser(Chooser choose) { m_choose = std::move(choose); }
    // After a refusal the next import asks for a file again.
    void forgetRefusal() { m_refused = false; }
    const std::optional<QString> &path() const { return m_path; }

    Authorization authorization() const override;
    QCoro::Task<Authorization> requestAccess() override;
    QList<AddressCard> readCards() const override;
    void watch() override;

signals:
    void pathChosen(const QString &path);

private:
    std::optional<QString> m_path;
    bool m_refused = false;
    Chooser m_choose;
    QObject *m_watcher = nullptr;
};

} // namespace qb
