#include "mainwindow/ui/AskBox.h"

#include "platform/qt/MessageBoxes.h"

namespace mainwindow::ui {

int AskBox(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer)
{
    using platform::qt::Answer;
    platform::qt::BoxRequest request;
    request.kind = kind == song::DlgKind::Warning       ? platform::qt::BoxKind::Warning
                   : kind == song::DlgKind::Error       ? platform::qt::BoxKind::Error
                   : kind == song::DlgKind::Information ? platform::qt::BoxKind::Information
                                                        : platform::qt::BoxKind::Confirmation;
    request.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    request.buttons.clear();
    if (buttons & song::mbOK) request.buttons.push_back(Answer::Ok);
    if (buttons & song::mbYes) request.buttons.push_back(Answer::Yes);
    if (buttons & song::mbNo) request.buttons.push_back(Answer::No);
    if (buttons & song::mbYesToAll) request.buttons.push_back(Answer::YesToAll);
    if (buttons & song::mbCancel) request.buttons.push_back(Answer::Cancel);
    request.defaultAnswer = defaultAnswer == song::mrNo       ? Answer::No
                            : defaultAnswer == song::mrYes    ? Answer::Yes
                            : defaultAnswer == song::mrCancel ? Answer::Cancel
                                                              : Answer::Ok;
    switch (platform::qt::MessageBoxes::Show(request)) {
    case Answer::Yes:
        return song::mrYes;
    case Answer::No:
        return song::mrNo;
    case Answer::YesToAll:
        return song::mrYesToAll;
    case Answer::Cancel:
    case Answer::Closed:
        return song::mrCancel;
    default:
        return song::mrOk;
    }
}

} // namespace mainwindow::ui
