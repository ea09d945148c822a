// The filter that quiets the top panel: how it is listed and what applying
// it changes.
#include "system/NotchFocusFilter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(NotchFocusFilter, ListedByWorkspaceAndQuietAndApplyingItSetsTheFlagAndTheWorkspace)
{
    using F = NotchFocusFilter;
    const struct {
        F filter;
        F::Representation shown;
    } rows[] = {
        {{std::nullopt, false}, {"The notch opens for new mail", std::nullopt}},
        {{F::Workspace{"w1", "Work"}, true}, {"Work", QString("The notch stays closed")}},
        {{F::Workspace{"w2", "Home"}, false}, {"Home", QString("The notch opens for new mail")}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.filter.displayRepresentation(), row.shown);

    QList<std::optional<QString>> applied;
    F::applyFocusWorkspace() = [&](const std::optional<QString> &id) { applied << id; };
    F{F::Workspace{"w1", "Work"}, true}.perform();
    EXPECT_TRUE(F::isQuietingNotch());
    // No desktop switch to read: the flag clears and a Focus's workspace is let go.
    runTask(F::readCurrent(nullptr));
    EXPECT_FALSE(F::isQuietingNotch());
    EXPECT_EQ(applied, (QList<std::optional<QString>>{QString("w1"), std::nullopt}));
    F::applyFocusWorkspace() = nullptr;
}

} // namespace
} // namespace qb::test
