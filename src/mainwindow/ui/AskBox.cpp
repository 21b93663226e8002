/*
 * Translates a question in the song routines' terms (a kind, a bit set of buttons, a default
 * result) into a box request of the platform layer, shows it, and translates the answer back into
 * a modal result. One table maps button bits to answers; the other is read in both directions,
 * first to find the default answer and then to turn the given one into a result. MessageBox takes
 * the same path with OK alone and drops the result.
 */
#include "mainwindow/ui/AskBox.h"

#include "platform/qt/MessageBoxes.h"

#include <utility>

namespace mainwindow::ui {

namespace {

using platform::qt::Answer;

// Buttons and modal results side by side, in the order the boxes show the buttons.
constexpr std::pair<unsigned, Answer> kButtons[] = {
    {song::mbYes, Answer::Yes},         {song::mbNo, Answer::No}, {song::mbYesToAll, Answer::YesToAll},
    {song::mbNoToAll, Answer::NoToAll}, {song::mbOK, Answer::Ok}, {song::mbCancel, Answer::Cancel},
    {song::mbIgnore, Answer::Ignore}};
// Abort and Retry have a result but no button bit above, so a button set cannot put them into the
// box.
constexpr std::pair<int, Answer> kResults[] = {
    {song::mrYes, Answer::Yes},         {song::mrNo, Answer::No},       {song::mrYesToAll, Answer::YesToAll},
    {song::mrNoToAll, Answer::NoToAll}, {song::mrOk, Answer::Ok},       {song::mrCancel, Answer::Cancel},
    {song::mrIgnore, Answer::Ignore},   {song::mrAbort, Answer::Abort}, {song::mrRetry, Answer::Retry}};

platform::qt::BoxKind BoxOf(song::DlgKind kind)
{
    switch (kind) {
    case song::DlgKind::Warning:
        return platform::qt::BoxKind::Warning;
    case song::DlgKind::Error:
        return platform::qt::BoxKind::Error;
    case song::DlgKind::Confirmation:
        return platform::qt::BoxKind::Confirmation;
    case song::DlgKind::Information:
        break;
    }
    return platform::qt::BoxKind::Information;
}

} // namespace

int AskBox(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer,
           std::string_view caption)
{
    platform::qt::BoxRequest request;
    request.kind = BoxOf(kind);
    request.caption = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    request.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    request.buttons.clear();
    for (auto [bit, answer] : kButtons)
        if (buttons & bit) request.buttons.push_back(answer);
    // A set without a known bit still gets one button, and front() below needs a non-empty list.
    if (request.buttons.empty()) request.buttons.push_back(Answer::Ok);
    // The first button is the default until a result matches: for Yes and No with mrNo it changes
    // from Yes to No, and a value not in kResults leaves Yes.
    request.defaultAnswer = request.buttons.front();
    for (auto [result, answer] : kResults)
        if (result == defaultAnswer) request.defaultAnswer = answer;
    const Answer given = platform::qt::MessageBoxes::Show(request);
    if (given == Answer::Closed) return song::mrCancel; // the box closed without a button
    for (auto [result, answer] : kResults)
        if (answer == given) return result;
    return song::mrCancel;
}

void MessageBox(song::DlgKind kind, std::string_view text)
{
    AskBox(kind, text, song::mbOK, song::mrOk);
}

} // namespace mainwindow::ui
