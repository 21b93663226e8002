/*
 * Opens and releases banks through the pool when there is one, and directly otherwise. Callers
 * pair each successful open with ReleaseToPool, which drops the pool's use and the caller's
 * pointer together.
 */
#include "banks/ui/PoolUse.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"

namespace banks::ui {

std::shared_ptr<TSf2Riff> OpenFromPool(const std::string& file, bool romWarning)
{
    if (file.empty()) return nullptr;
    if (Sf2Pool) return Sf2Pool->GetSF(file, romWarning);
    auto bank = TSf2Riff::Create(file, romWarning, false);
    // An unreadable file still yields an object here, so its type is tested to give callers nil.
    return bank && bank->FileType != ftUnreadable ? bank : nullptr;
}

std::shared_ptr<TSf2Riff> OpenFromPoolQuietly(const std::string& file, bool romWarning)
{
    // The notice sink is global, so the previous one is put back on both the normal and the
    // exception path.
    INoticeSink& previous = DefaultNotices();
    SetDefaultNotices(&SilentNotices());
    std::shared_ptr<TSf2Riff> bank;
    try {
        bank = OpenFromPool(file, romWarning);
    } catch (...) {
        SetDefaultNotices(&previous);
        throw;
    }
    SetDefaultNotices(&previous);
    return bank;
}

void ReleaseToPool(std::shared_ptr<TSf2Riff>& bank)
{
    if (!bank) return;
    // The default bank is not given back to the pool; only the caller's pointer is dropped.
    if (Sf2Pool && bank != DefaultSf2) Sf2Pool->DeleteSF(bank);
    bank.reset();
}

} // namespace banks::ui
