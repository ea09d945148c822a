#pragma once

#include "platform/base/Date.h"
#include "mail/model/Draft.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace qb {

// A draft kept on this device because its server could not take it yet;
// kept in the "later" table under "draft".
struct KeptDraft {
    QUuid id;
    Draft draft;
    Date since;

    explicit KeptDraft(Draft draft) : id(QUuid::createUuid()), draft(std::move(draft)), since(Date::now()) {}
    KeptDraft(QUuid id, Draft draft, Date since) : id(id), draft(std::move(draft)), since(since) {}

    QString rowID() const;

    QJsonObject toJson() const;
    static KeptDraft fromJson(const QJsonObject &o);
    friend bool operator==(const KeptDraft &a, const KeptDraft &b);
};

size_t qHash(const KeptDraft &k, size_t seed = 0);

} // namespace qb
