/*
 * Narrows a GoogleTest run to the tests whose source file lies in the folder named by
 * QB_TEST_FOLDER. keepToTestFolder walks the registered tests, keeps those that pass both the
 * folder check and the filter already given, and writes their full names back as the new filter.
 * runsTestsOfFolder asks the same of a single file and reads the variable itself, so the two can
 * be called in either order.
 */
#include "TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace qb::test {

namespace {

bool globMatches(std::string_view pattern, std::string_view text)
{
    if (pattern.empty())
        return text.empty();
    // The star either stands for nothing or takes one character and stays: "a*c" matches "abbc"
    // after the star has taken both b's.
    if (pattern.front() == '*')
        return globMatches(pattern.substr(1), text) || (!text.empty() && globMatches(pattern, text.substr(1)));
    return !text.empty() && (pattern.front() == '?' || pattern.front() == text.front())
        && globMatches(pattern.substr(1), text.substr(1));
}

bool anyMatches(std::string_view patterns, std::string_view name)
{
    while (true) {
        const auto colon = patterns.find(':');
        if (globMatches(patterns.substr(0, colon), name))
            return true;
        if (colon == std::string_view::npos)
            return false;
        patterns.remove_prefix(colon + 1);
    }
}

// GoogleTest's own reading of a filter: positive patterns, then "-" and
// the ones left out.
bool filterTakes(std::string_view filter, std::string_view name)
{
    const auto dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    // A filter of only exclusions, such as "-Slow.*", has nothing before the dash and starts from
    // every test.
    if (positive.empty())
        positive = "*";
    if (!anyMatches(positive, name))
        return false;
    return dash == std::string_view::npos || !anyMatches(filter.substr(dash + 1), name);
}

bool inFolder(const char *file, std::string_view folder)
{
    const std::string dir = std::filesystem::path(file).lexically_normal().parent_path().generic_string();
    if (dir == folder)
        return true;
    // The slash keeps whole folder names apart: "/src/tests/ui" is in "tests/ui",
    // "/src/mytests/ui" is not. A file in a subfolder doesn't count either.
    return dir.size() > folder.size() && dir.compare(dir.size() - folder.size(), folder.size(), folder) == 0
        && dir[dir.size() - folder.size() - 1] == '/';
}

} // namespace

bool runsTestsOfFolder(const char *file)
{
    const char *folder = std::getenv("QB_TEST_FOLDER");
    return !folder || !*folder || inFolder(file, folder);
}

void keepToTestFolder()
{
    const char *folder = std::getenv("QB_TEST_FOLDER");
    if (!folder || !*folder)
        return;
    const std::string given = GTEST_FLAG_GET(filter);
    std::string chosen;
    const auto *unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const auto *suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const auto *info = suite->GetTestInfo(j);
            const std::string name = std::string(info->test_suite_name()) + "." + info->name();
            if (inFolder(info->file(), folder) && filterTakes(given, name))
                chosen += name + ":";
        }
    }
    // Nothing of the folder's: a pattern no test name matches.
    GTEST_FLAG_SET(filter, chosen.empty() ? std::string("-*") : chosen);
}

} // namespace qb::test
