// The main window's view of the program's bank pool and default SoundFont.
#include "banks/Sf2Pool.h"
#include "mainwindow/ui/MainForm.h"

namespace mainwindow::ui {

namespace {

// Works on the shared objects in banks and holds no state of its own.
class ProgramBankPool : public BankPoolPort
{
  public:
    bool OpenDefaultSoundFont(const std::string& fileName, bool romWarning) override
    {
        if (!banks::Sf2Pool) banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
        // Another file name drops the loaded default bank, so the old bank does not stay behind
        // under the new name.
        if (!banks::SameBankFile(fileName, banks::DefaultSf2File)) banks::DefaultSf2.reset();
        banks::DefaultSf2File = fileName;
        return banks::Sf2Pool->GetSF(fileName, romWarning) != nullptr;
    }

    // Empties the pool before destroying it; OpenDefaultSoundFont creates a new one on demand.
    void Clear() override
    {
        if (!banks::Sf2Pool) return;
        banks::Sf2Pool->Clear();
        banks::Sf2Pool.reset();
    }
};

} // namespace

std::unique_ptr<BankPoolPort> MakeProgramBankPool()
{
    return std::make_unique<ProgramBankPool>();
}

} // namespace mainwindow::ui
