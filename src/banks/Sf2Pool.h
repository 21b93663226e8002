#pragma once
// The pool of open banks shared by the program entries of the track table, and the default
// SoundFont held apart from it. All operations run on the GUI thread.
//
// Banks are held by shared_ptr: an engine that plays from a bank keeps its own references, so
// the pool never frees a bank under it; recounts, frees and reloads are refused or deferred
// while an engine exists.
#include "banks/Notices.h"
#include "banks/Sf2Riff.h"

#include <memory>
#include <string>
#include <vector>

namespace banks {

// What the pool needs of the engine (implemented by the engine above this library).
enum class TEngineMode { NotPlaying, PlayMidiFile, PlayKeyboard, LiveMidiInput };

class IEngineControl
{
  public:
    virtual ~IEngineControl() = default;
    // An engine exists (created and not yet gone).
    virtual bool EngineExists() const = 0;
    // Its mode; NotPlaying when none exists.
    virtual TEngineMode EngineMode() const = 0;
    // Releases every key held in live play.
    virtual void AllLiveKeysOff() = 0;
    // Asks the engine to stop; returns at once.
    virtual void StopEngine() = 0;
    // Waits (processing window messages) until no engine exists or timeoutMs passed; true when gone.
    virtual bool WaitEngineGone(int timeoutMs) = 0;
    // Starts an engine in that mode again (after a reload).
    virtual void RestartEngine(TEngineMode mode) = 0;
    // Sleeps, processing window messages.
    virtual void Pause(int ms) = 0;
};

// What the pool needs of the main window (none installed: nothing is asked).
class IPoolHost
{
  public:
    virtual ~IPoolHost() = default;
    // The user is choosing a default SoundFont right now.
    virtual bool SelectingDefaultSf2() const = 0;
    // Asks the user for a default SoundFont (sets DefaultSf2File and may create DefaultSf2).
    virtual void SetDefSf2FileClick() = 0;
};

// The default SoundFont: held outside the pool, never listed or freed by it.
extern std::shared_ptr<TSf2Riff> DefaultSf2;
extern std::string DefaultSf2File;
// "Yes to all" was answered in the reload question (stays set for the run).
extern bool ReloadAllYes;

class TSf2Pool
{
  public:
    TSf2Pool() = default;
    ~TSf2Pool() = default; // drops the list only; banks still referenced elsewhere live on

    // The open bank of fileName (opened and counted when not yet listed); nil when unreadable.
    std::shared_ptr<TSf2Riff> GetSF(const std::string& filename, bool romwarn);
    // Frees the bank when no program entry uses it (after recounting); sets the variable to nil.
    void DeleteSF(std::shared_ptr<TSf2Riff>& Sf2File);
    // Frees every listed bank.
    void Clear();
    // Re-links program entries, recounts uses and, with RemoveUnused, frees unused banks.
    // Does nothing while an engine exists.
    void Update(bool RemoveUnused);
    // Reloads banks whose file changed on disk (asking unless silent); true when one was reloaded.
    bool CheckChanged(bool silent);
    void ResetSequenceCounters();
    void ResetGIGAdefaults();

    const std::vector<std::shared_ptr<TSf2Riff>>& Sf2List() const { return list_; }

    void SetEngine(IEngineControl* engine) { engine_ = engine; }
    void SetHost(IPoolHost* host) { host_ = host; }
    void SetNotices(INoticeSink* sink) { notices_ = sink; }

  private:
    bool EngineExists() const { return engine_ && engine_->EngineExists(); }
    TEngineMode EngineMode() const { return engine_ ? engine_->EngineMode() : TEngineMode::NotPlaying; }
    INoticeSink& Notices() const { return notices_ ? *notices_ : DefaultNotices(); }
    void CheckDefaultBank();
    void RelinkProgramEntries();
    void FillFromTracks();
    void Pack();
    void Recount();
    uint16_t CountUses(const TSf2Riff* bank) const;
    bool CheckFileAge(TSf2Riff& bank, bool silent, TEngineMode mode, bool& restart, bool isDefault);

    std::vector<std::shared_ptr<TSf2Riff>> list_;
    bool listExists_ = false;
    IEngineControl* engine_ = nullptr;
    IPoolHost* host_ = nullptr;
    INoticeSink* notices_ = nullptr;
};

// The one pool of the program.
extern std::unique_ptr<TSf2Pool> Sf2Pool;

// Two names denote the same bank file: the same file on disk, else equal ignoring case.
bool SameBankFile(const std::string& a, const std::string& b);

} // namespace banks
