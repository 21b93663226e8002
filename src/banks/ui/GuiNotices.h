#pragma once
// The program's notice sink for the bank readers, the sample decoder and the pool: message boxes
// and questions on the GUI thread; from other threads (the engine decoding a sample, a scan) a
// log line and the default answer, since a box may only be shown by the GUI thread.
#include "banks/Notices.h"

namespace banks::ui {

class TGuiNoticeSink : public INoticeSink
{
  public:
    void Notice(TNoticeKind kind, std::string_view text) override;
    TAnswer AskYesNoAll(std::string_view text) override;
    TAbortAnswer AskAbortIgnore(std::string_view text) override;

  private:
    static bool OnGuiThread();
};

// The program's instance.
TGuiNoticeSink& GuiNotices();

} // namespace banks::ui
