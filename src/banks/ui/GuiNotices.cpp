/*
 * Turns notices and questions into message boxes when the call comes on the GUI thread; elsewhere
 * the text is logged and a fixed answer returned at once, so a worker thread does not wait for the
 * user. Each of the three entry points tests the thread before it touches a box. One shared
 * instance, made on first use, keeps no state between calls.
 */
#include "banks/ui/GuiNotices.h"

#include "platform/qt/MessageBoxes.h"

#include <QCoreApplication>
#include <QThread>

namespace banks::ui {

namespace {

using platform::qt::Answer;
using platform::qt::BoxKind;
using platform::qt::MessageBoxes;

QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Without an application object there is no GUI thread, so the answer is false and the texts go to
// the log.
bool TGuiNoticeSink::OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TGuiNoticeSink::Notice(TNoticeKind kind, std::string_view text)
{
    // The Log kind goes to the log on the GUI thread too.
    if (kind == TNoticeKind::Log || !OnGuiThread()) {
        LogLine(text);
        return;
    }
    const BoxKind box = kind == TNoticeKind::Error     ? BoxKind::Error
                        : kind == TNoticeKind::Warning ? BoxKind::Warning
                                                       : BoxKind::Information;
    MessageBoxes::Show({box, {}, Q(text), {Answer::Ok}, Answer::Ok});
}

TAnswer TGuiNoticeSink::AskYesNoAll(std::string_view text)
{
    if (!OnGuiThread()) {
        LogLine(text);
        return TAnswer::Yes;
    }
    // Whatever is neither No nor YesToAll counts as Yes, the same answer other threads get.
    switch (MessageBoxes::Show(
        {BoxKind::Confirmation, {}, Q(text), {Answer::Yes, Answer::No, Answer::YesToAll}, Answer::Yes})) {
    case Answer::No:
        return TAnswer::No;
    case Answer::YesToAll:
        return TAnswer::YesToAll;
    default:
        return TAnswer::Yes;
    }
}

TAbortAnswer TGuiNoticeSink::AskAbortIgnore(std::string_view text)
{
    if (!OnGuiThread()) {
        LogLine(text);
        return TAbortAnswer::Ignore;
    }
    const Answer a =
        MessageBoxes::Show({BoxKind::Error, {}, Q(text), {Answer::Abort, Answer::Ignore}, Answer::Ignore});
    return a == Answer::Abort ? TAbortAnswer::Abort : TAbortAnswer::Ignore;
}

TGuiNoticeSink& GuiNotices()
{
    static TGuiNoticeSink sink;
    return sink;
}

} // namespace banks::ui
