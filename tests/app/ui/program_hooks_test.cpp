// The program's windows answer one another through hook tables. After start-up every hook the
// program built must be filled: an empty one would quietly do nothing (or take an answer nobody
// gave), so this check names each empty hook and fails.
#include "program_fixture.h"

TEST_F(ProgramFixture, EveryHookOfTheProgramsWindowsIsFilledAfterStartUp)
{
    std::vector<std::string> empty;
    int hooks = 0;
    VisitProgramHooks(*program, [&](const std::string& table, const char* hook, bool filled) {
        ++hooks;
        if (!filled) empty.push_back(table + "." + hook);
    });
    std::string names;
    for (const std::string& n : empty)
        names += "\n  " + n;
    EXPECT_TRUE(empty.empty()) << empty.size() << " empty hooks:" << names;
    EXPECT_GT(hooks, 150); // every table was reached
}
