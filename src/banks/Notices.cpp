/*
 * Carries messages and questions to exchangeable sinks. Callers ask for the default sink, which is
 * the installed one or, when none is set, a built-in sink that writes to the debug log. The
 * recording sink instead keeps what it receives and answers questions with preset values; one
 * mutex guards its lists and answers, so it can be used from several threads.
 */
#include "banks/Notices.h"

#include "platform/Log.h"

#include <atomic>

namespace banks {

namespace {
const char* KindPrefix(TNoticeKind kind)
{
    switch (kind) {
    case TNoticeKind::Log:
        return "";
    case TNoticeKind::Info:
        return "[info] ";
    case TNoticeKind::Warning:
        return "[warning] ";
    case TNoticeKind::Error:
        return "[error] ";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

TLogNoticeSink builtInSink;
TSilentNoticeSink silentSink;
std::atomic<INoticeSink*> installedSink{nullptr};
} // namespace

// Goes straight to the debug log, past whichever sink is installed.
void LogLine(std::string_view text)
{
    platform::DebugLine(text);
}

void TLogNoticeSink::Notice(TNoticeKind kind, std::string_view text)
{
    // Tested first so that no string is built when debug output is off.
    if (!platform::DebugEnabled()) return;
    platform::DebugLine(std::string(KindPrefix(kind)) + std::string(text));
}

// Silent towards the user only: the text still goes to the debug log.
void TSilentNoticeSink::Notice(TNoticeKind kind, std::string_view text)
{
    TLogNoticeSink::Notice(kind, text);
}

// The text is copied, since the view may not outlive the call.
void TRecordingNoticeSink::Notice(TNoticeKind kind, std::string_view text)
{
    std::lock_guard lock(mutex_);
    entries_.push_back({kind, std::string(text)});
}

// Returns at once with the answer set beforehand and keeps the question for later inspection.
TAnswer TRecordingNoticeSink::AskYesNoAll(std::string_view text)
{
    std::lock_guard lock(mutex_);
    questions_.emplace_back(text);
    return answer_;
}

TAbortAnswer TRecordingNoticeSink::AskAbortIgnore(std::string_view text)
{
    std::lock_guard lock(mutex_);
    questions_.emplace_back(text);
    return abortAnswer_;
}

// Returns a copy, so the caller can walk it while other threads go on adding.
std::vector<TRecordingNoticeSink::Entry> TRecordingNoticeSink::Entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> TRecordingNoticeSink::Questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

// Everything except plain log entries, in order of arrival.
std::vector<std::string> TRecordingNoticeSink::Boxes() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.Kind != TNoticeKind::Log) out.push_back(e.Text);
    return out;
}

bool TRecordingNoticeSink::HasText(std::string_view text) const
{
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.Text.find(text) != std::string::npos) return true;
    return false;
}

// The preset answers survive; only the records go.
void TRecordingNoticeSink::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    questions_.clear();
}

void TRecordingNoticeSink::SetAnswer(TAnswer answer)
{
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void TRecordingNoticeSink::SetAbortAnswer(TAbortAnswer answer)
{
    std::lock_guard lock(mutex_);
    abortAnswer_ = answer;
}

INoticeSink& DefaultNotices()
{
    INoticeSink* s = installedSink.load(std::memory_order_acquire);
    return s ? *s : builtInSink;
}

// The sink is not owned and must outlive its use here; null brings back the built-in one. Release
// pairs with the acquire load in DefaultNotices, so a thread that sees the pointer also sees the
// finished object.
void SetDefaultNotices(INoticeSink* sink)
{
    installedSink.store(sink, std::memory_order_release);
}

INoticeSink& SilentNotices()
{
    return silentSink;
}

} // namespace banks
