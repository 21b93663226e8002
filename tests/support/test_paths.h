#pragma once
// Where tests find their data and where they may write.
#include <filesystem>
#include <string>

namespace testsupport {

// Folder of shared public test data beside the checkout (may be absent: tests then skip).
std::filesystem::path SharedDataDir();
// A fresh, empty folder under the build tree, private to the running test case; removed at the
// next call with the same name in the same test.
std::filesystem::path FreshTempDir(const std::string& name);
// A fresh folder with a short path under /tmp, for Unix sockets (whose paths may not exceed
// about 100 bytes); removed when the test program ends.
std::filesystem::path ShortTempDir();
// The Release tools and programs built beside the tests (build/bin).
std::filesystem::path BinDir();
// The source tree.
std::filesystem::path SourceDir();

} // namespace testsupport
