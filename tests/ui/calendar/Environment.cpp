// The calendar tests' zone and language, for this folder's run only.

#include "support/CalendarEnvironment.h"

namespace {

const qb::test::CalendarEnvironment environment(__FILE__);

} // namespace
