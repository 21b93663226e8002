#include "support/test_paths.h"

#include <cstdlib>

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
    auto dir = root / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path BinDir() { return CV_BINARY_DIR "/bin"; }

std::filesystem::path SourceDir() { return CV_SOURCE_DIR; }

} // namespace testsupport
