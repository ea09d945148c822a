#pragma once

namespace qb::test {

// One test executable holds the tests of several folders, and CTest runs it
// once a folder: with QB_TEST_FOLDER set (a folder from the source root, as
// "tests/ui/list"), only the tests defined in that folder's files run, within
// any --gtest_filter given. Called after InitGoogleTest.
void keepToTestFolder();

// Whether this run holds the tests of the folder of `file` (a test file's
// __FILE__): a setting a folder's tests need for the whole process (a zone, a
// language) is made only then, not for the other folders of its executable.
// True when QB_TEST_FOLDER is not set.
bool runsTestsOfFolder(const char *file);

} // namespace qb::test
