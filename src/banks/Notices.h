#pragma once
// Where the bank readers, the sample decoder and the pool send their messages and questions.
// The program installs a sink that shows message boxes on the GUI thread; the folder scanner and
// the tests pass a silent or recording one. A sink may be called from the engine thread (a
// sample decoded at note start), so implementations must be thread-safe.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

enum class TNoticeKind { Log, Info, Warning, Error };

enum class TAnswer { Yes, No, YesToAll };

// The answer to a source that cannot be used while a bank is read.
enum class TAbortAnswer { Abort, Ignore };

class INoticeSink
{
  public:
    virtual ~INoticeSink() = default;
    // A message box (Info, Warning, Error) or a debug log line (Log).
    virtual void Notice(TNoticeKind kind, std::string_view text) = 0;
    // The reload question: Yes, No or Yes to all. Sinks that cannot ask answer Yes.
    virtual TAnswer AskYesNoAll(std::string_view text) = 0;
    // "Ignore and continue or Abort?". Sinks that cannot ask log the question and answer Ignore.
    virtual TAbortAnswer AskAbortIgnore(std::string_view text)
    {
        Notice(TNoticeKind::Log, text);
        return TAbortAnswer::Ignore;
    }
};

// Logs everything (when debug output is on) and answers Yes (Ignore).
class TLogNoticeSink : public INoticeSink
{
  public:
    void Notice(TNoticeKind kind, std::string_view text) override;
    TAnswer AskYesNoAll(std::string_view) override { return TAnswer::Yes; }
};

// Drops boxes (they become log lines) and answers Yes: the folder scanner and previews.
class TSilentNoticeSink : public TLogNoticeSink
{
  public:
    void Notice(TNoticeKind kind, std::string_view text) override;
};

// Records every notice and question; answers with configurable answers. For tests.
class TRecordingNoticeSink : public INoticeSink
{
  public:
    struct Entry
    {
        TNoticeKind Kind;
        std::string Text;
    };
    void Notice(TNoticeKind kind, std::string_view text) override;
    TAnswer AskYesNoAll(std::string_view text) override;
    TAbortAnswer AskAbortIgnore(std::string_view text) override;

    std::vector<Entry> Entries() const;
    std::vector<std::string> Questions() const;
    // Texts of the boxes (everything but log lines).
    std::vector<std::string> Boxes() const;
    bool HasText(std::string_view text) const; // any entry containing text
    void Clear();
    void SetAnswer(TAnswer answer);
    void SetAbortAnswer(TAbortAnswer answer);

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::string> questions_;
    TAnswer answer_ = TAnswer::Yes;
    TAbortAnswer abortAnswer_ = TAbortAnswer::Ignore;
};

// The program-wide sink used when a bank is given none. Defaults to a TLogNoticeSink.
INoticeSink& DefaultNotices();
void SetDefaultNotices(INoticeSink* sink); // nullptr restores the built-in one

// A sink that drops everything (shared instance).
INoticeSink& SilentNotices();

// Debug log line through the program's debug output.
void LogLine(std::string_view text);

} // namespace banks
