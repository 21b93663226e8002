// The editor link of the windows: what the effect chains, the instrument assignments and the
// arrangement ask of an instance's editor window, and the host's answer to a plug-in that wants
// another editor size.
#include "playback/ui/VstEditWindow.h"

#include "platform/qt/WindowPlace.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QThread>

namespace playback::ui {

namespace {

using vst::TVstPlugIn;

constexpr int kMinFloatingWidth = 385;

// A position on the screen: off to the left or top (or beyond the far side) it becomes 5.
QPoint OnScreen(const QWidget& window, int left, int top)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (left < 0 || left > area.width() - window.width()) left = 5;
    if (top < 0 || top > area.height() - window.height()) top = 5;
    return {left, top};
}

class QtEditorLink final : public vst::VstEditorLink
{
  public:
    void CreateVSTEditor(TVstPlugIn& plugIn, int xpos, int progNum, int ypos) override
    {
        if (plugIn.EditWindow) return;
        auto* window = new TVSTEWindow(EditorHooks().owner);
        try {
            window->CreateEditor(&plugIn);
        } catch (...) {
        }
        plugIn.EditWindow = window;
        window->MinWidth = kMinFloatingWidth;
        if (window->width() < kMinFloatingWidth) window->resize(kMinFloatingWidth, window->height());
        window->SelectProg(progNum);
        if (xpos != -1 || ypos != -1) {
            window->move(OnScreen(*window, xpos, ypos));
            platform::qt::MarkPlaced(*window);
        }
    }
    bool HasEditor(const TVstPlugIn& plugIn) const override { return plugIn.EditWindow != nullptr; }
    std::optional<vst::EditorPlace> Place(const TVstPlugIn& plugIn) const override
    {
        const TVSTEWindow* w = plugIn.EditWindow;
        if (!w) return std::nullopt;
        vst::EditorPlace place;
        place.left = w->Docked() ? w->Left1 : w->x();
        place.top = w->Docked() ? w->Top1 : w->y();
        // A window never shown or placed has no place yet: it goes over the main window when shown.
        if (!platform::qt::WasPlaced(*w)) place.left = place.top = -1;
        place.visible = w->Docked() ? w->WasVisible : w->isVisible();
        return place;
    }
    void ShowEditor(TVstPlugIn& plugIn) override
    {
        if (TVSTEWindow* w = plugIn.EditWindow) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    }
    void HideEditor(TVstPlugIn& plugIn) override
    {
        if (TVSTEWindow* w = plugIn.EditWindow) w->hide();
    }
    void CloseEditor(TVstPlugIn& plugIn) override
    {
        TVSTEWindow* w = plugIn.EditWindow;
        plugIn.EditWindow = nullptr;
        delete w;
    }
    void PlaceEditor(TVstPlugIn& plugIn, int left, int top) override
    {
        TVSTEWindow* w = plugIn.EditWindow;
        if (!w) return;
        const QPoint at = OnScreen(*w, left, top);
        w->Left1 = at.x();
        w->Top1 = at.y();
        platform::qt::MarkPlaced(*w);
        if (!w->Docked()) w->move(at);
    }
    void SelectProgram(TVstPlugIn& plugIn, int program) override
    {
        if (TVSTEWindow* w = plugIn.EditWindow) w->SelectProg(program);
    }
    int ReadSavedProg(TVstPlugIn& plugIn, int program, const platform::MemIniFile& arr, int instance) override
    {
        const int result = VstEditorLink::ReadSavedProg(plugIn, program, arr, instance);
        if (TVSTEWindow* w = plugIn.EditWindow) w->ShowProgramState();
        return result;
    }
    void SaveProgsNow(TVstPlugIn& plugIn, platform::MemIniFile& arr) override
    {
        VstEditorLink::SaveProgsNow(plugIn, arr);
        if (TVSTEWindow* w = plugIn.EditWindow) w->ShowProgramState();
    }
    std::optional<bool> MixChecked(const TVstPlugIn& plugIn) const override
    {
        if (const TVSTEWindow* w = plugIn.EditWindow) return w->rbMix->isChecked();
        return std::nullopt;
    }
};

QtEditorLink link;

// The plug-in's call may come from any thread; its window is resized on the GUI thread.
bool SizeWindow(TVstPlugIn& plugIn, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    // The instance is looked up again on the GUI thread: it may be gone by then.
    auto resize = [p = &plugIn, width, height] {
        if (!vst::VstRack || vst::VstRack->buses.Host().VstPlugIns().IndexOf(p) < 0) return;
        if (TVSTEWindow* w = p->EditWindow) w->SizeEditor(width, height);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread())
        resize();
    else
        QMetaObject::invokeMethod(app, resize, Qt::QueuedConnection);
    return true;
}

} // namespace

void InstallVstEditors(VstEditorHooks hooks)
{
    EditorHooks() = std::move(hooks);
    vst::SetEditorLink(&link);
    if (vst::TVstHost* host = vst::ActiveVstHost.load()) host->OnSizeWindow = SizeWindow;
}

void BringVSTEditorsFront()
{
    if (!vst::VstRack) return;
    vst::TVstPlugIns& list = vst::VstRack->buses.Host().VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (TVSTEWindow* w = list[i].EditWindow; w && list[i].inUse && w->isVisible() && !w->Docked()) w->raise();
}

} // namespace playback::ui
