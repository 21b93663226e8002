#pragma once
// What the reverb and equaliser dialogs need from the main window. A hook left empty does
// nothing (ArrLoaded then answers false).
#include <QString>

#include <functional>
#include <optional>

namespace engine::ui {

struct EffectsDialogHooks
{
    // An arrangement file is in use.
    std::function<bool()> ArrLoaded;
    // Marks the arrangement changed.
    std::function<void()> ArrHasChanged;
    // Asks for a line of text; nothing when cancelled. Empty: a QInputDialog.
    std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& def)>
        InputQuery;

    bool IsArrLoaded() const { return ArrLoaded && ArrLoaded(); }
    void MarkArrChanged() const
    {
        if (IsArrLoaded() && ArrHasChanged) ArrHasChanged();
    }
};

} // namespace engine::ui
