#pragma once
// Bank windows take their banks from the program's pool (a counted use) and give them back when
// done; without a pool (tools, tests) a bank is opened on its own.
#include <memory>
#include <string>

namespace banks {
class TSf2Riff;
}

namespace banks::ui {

// The open bank of the file; nil when it cannot be read.
std::shared_ptr<TSf2Riff> OpenFromPool(const std::string& file, bool romWarning = false);
// The same for a preview: what the readers have to say goes to the log, questions take their
// default answers.
std::shared_ptr<TSf2Riff> OpenFromPoolQuietly(const std::string& file, bool romWarning = false);
// Gives a use back to the pool (the bank is freed when nothing else uses it); bank becomes nil.
void ReleaseToPool(std::shared_ptr<TSf2Riff>& bank);

} // namespace banks::ui
