#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <stdlib.h>

namespace testsupport {

std::filesystem::path SharedDataDir()
{
    if (const char* dir = std::getenv("CV_SHARED_DATA_DIR"))
        return dir;
    return std::filesystem::weakly_canonical(CV_SHARED_DATA_DIR);
}

std::filesystem::path FreshTempDir(const std::string& name)
{
    std::filesystem::path root = CV_BINARY_DIR "/test-tmp";
    if (const char* dir = std::getenv("CV_TEST_TMP"))
        root = dir;
    // the engine tests run a second and third time on the other voice paths, at the same time
    if (const char* voices = std::getenv("CORVALUNE_VOICES"))
        root += std::string("-") + voices;
    // ctest runs every test case as its own process, in parallel: each test gets its own folder.
    std::filesystem::path dir = root / name;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        dir = root / (std::string(test->test_suite_name()) + "." + test->name()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path ShortTempDir()
{
    static std::mutex lock;
    static std::vector<std::filesystem::path> made;
    std::lock_guard guard(lock);
    if (made.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& dir : made) std::filesystem::remove_all(dir, ignored);
        });
    char pattern[] = "/tmp/cv2-XXXXXX";
    if (!::mkdtemp(pattern)) return FreshTempDir("short");
    made.emplace_back(pattern);
    return made.back();
}

std::filesystem::path BinDir() { return CV_BINARY_DIR "/bin"; }

std::filesystem::path SourceDir() { return CV_SOURCE_DIR; }

} // namespace testsupport
