/*
 * Gives sidebar tests a SidebarModel built over StoreTest's store and preferences, and turns its
 * tree into plain strings that a test can compare. makeModel() has to run before rows() or at(),
 * since both go straight through the model pointer.
 */
#pragma once

#include "StoreFixture.h"

#include "support/TextPrinting.h"
#include "ui/sidebar/SidebarModel.h"

#include <QStringList>
#include <memory>
#include <ostream>

namespace qb::test {

// A store with the sidebar's model over it.
class SidebarTest : public StoreTest {
protected:
    void TearDown() override
    {
        // The model was built from raw pointers to the store and the preferences, so it goes
        // before StoreTest's own teardown runs.
        model.reset();
        StoreTest::TearDown();
    }
    SidebarModel &makeModel()
    {
        // A test may have made and filled its store already; that one is kept.
        if (!store)
            makeStore();
        model = std::make_unique<SidebarModel>(store.get(), prefs.get());
        return *model;
    }
    // Every row of the tree, depth first, as "title" or "title (count)".
    QStringList rows(const QModelIndex &parent = {}) const
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            const QString count = i.data(SidebarModel::CountRole).toString();
            out << i.data(Qt::DisplayRole).toString() + (count.isEmpty() ? QString() : " (" + count + ")");
            out << rows(i);
        }
        return out;
    }
    QModelIndex at(const QString &key) const { return model->indexOfKey(key); }

    std::unique_ptr<SidebarModel> model;
};

} // namespace qb::test
