#pragma once

namespace qb::test {

// Calendar tests read times in Berlin and words in US English, whatever the
// machine's own zone and language; made at start-up by each calendar test
// folder with its own __FILE__, so that only a run of that folder's tests
// (an executable holds other folders' too) sets them.
class CalendarEnvironment {
public:
    explicit CalendarEnvironment(const char *file);
};

} // namespace qb::test
