// An effect with NUM_PARAMS parameters (units "dB", parameter 0 starting at 0.4567) and, unless
// NO_EDITOR, an editor: on effEditOpen it makes an X11 child window of the window it is given,
// EDITOR_WIDTH x EDITOR_HEIGHT, filled with one colour. With RECT_AFTER_OPEN it answers no
// rectangle before its editor is open (as some real plug-ins do). The tests read the window it was
// given and can make it ask the host for another size.
#include "Fixture.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

#ifndef NUM_PARAMS
#define NUM_PARAMS 3
#endif
#ifndef EDITOR_WIDTH
#define EDITOR_WIDTH 420
#endif
#ifndef EDITOR_HEIGHT
#define EDITOR_HEIGHT 260
#endif

using namespace fixture;

namespace {

std::atomic<unsigned long> lastParent{0};
std::atomic<int> opens{0}, closes{0}, idles{0};

struct Editor
{
    TVSTEffect effect{};
    TAudioMasterCallbackFunc host = nullptr;
    std::atomic<float> params[NUM_PARAMS];
    ERect rect{0, 0, EDITOR_HEIGHT, EDITOR_WIDTH};
    Display* display = nullptr;
    Window window = 0;
    bool open = false;
};

Editor* current = nullptr; // the last instance made, for the size request

Editor* Self(TVSTEffect* e)
{
    return static_cast<Editor*>(e->Object);
}

void CloseEditor(Editor* ed)
{
    if (ed->display) {
        if (ed->window) XDestroyWindow(ed->display, ed->window);
        XCloseDisplay(ed->display);
    }
    ed->display = nullptr;
    ed->window = 0;
    ed->open = false;
    closes.fetch_add(1);
}

intptr_t OpenEditor(Editor* ed, void* parent)
{
    lastParent.store(reinterpret_cast<unsigned long>(parent));
    opens.fetch_add(1);
    ed->display = XOpenDisplay(nullptr);
    if (ed->display && parent) {
        const int screen = DefaultScreen(ed->display);
        ed->window = XCreateSimpleWindow(ed->display, Window(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                                         unsigned(ed->rect.Right), unsigned(ed->rect.Bottom), 0,
                                         BlackPixel(ed->display, screen), 0x3070C0);
        XMapWindow(ed->display, ed->window);
        XFlush(ed->display);
    }
    ed->open = true;
    return 1;
}

intptr_t Dispatch(TVSTEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Editor* ed = Self(e);
    switch (opcode) {
    case effClose:
        if (ed->open) CloseEditor(ed);
        if (current == ed) current = nullptr;
        delete ed;
        return 0;
    case effGetParamName:
        if (index < 0 || index >= NUM_PARAMS) return 0;
        std::snprintf(static_cast<char*>(ptr), 64, "Param %d", int(index));
        return 0;
    case effGetParamLabel:
        Put(ptr, "dB");
        return 0;
    case effGetParamDisplay:
        if (index < 0 || index >= NUM_PARAMS) return 0;
        std::snprintf(static_cast<char*>(ptr), 64, "%.3f", double(ed->params[index].load()));
        return 0;
    case effGetEffectName:
        Put(ptr, "CV Editor");
        return 1;
    case effGetVstVersion:
        return 2400;
    case effGetProgramName:
        Put(ptr, "Only");
        return 0;
    case effEditGetRect:
#ifdef RECT_AFTER_OPEN
        if (!ed->open) return 0;
#endif
        *static_cast<ERect**>(ptr) = &ed->rect;
        return 1;
    case effEditOpen:
        return OpenEditor(ed, ptr);
    case effEditClose:
        CloseEditor(ed);
        return 0;
    case effEditIdle:
        idles.fetch_add(1);
        if (ed->display) {
            while (XPending(ed->display)) {
                XEvent ev;
                XNextEvent(ed->display, &ev);
            }
        }
        return 0;
    default:
        (void)value;
        return 0;
    }
}

void ProcessReplacing(TVSTEffect*, float** in, float** out, int32_t frames)
{
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            out[c][i] = in[c][i];
}

void SetParameter(TVSTEffect* e, int32_t index, float value)
{
    if (index >= 0 && index < NUM_PARAMS) Self(e)->params[index].store(value);
}

float GetParameter(TVSTEffect* e, int32_t index)
{
    return index >= 0 && index < NUM_PARAMS ? Self(e)->params[index].load() : 0.0f;
}

TVSTEffect* Create(TAudioMasterCallbackFunc host)
{
    auto* ed = new Editor;
    ed->host = host;
    for (int i = 0; i < NUM_PARAMS; ++i)
        ed->params[i] = i == 0 ? 0.4567f : 0.5f;
    TVSTEffect& e = ed->effect;
    e.Magic = kEffectMagic;
    e.Dispatcher = Dispatch;
    e.SetParameter = SetParameter;
    e.GetParameter = GetParameter;
    e.ProcessReplacing = ProcessReplacing;
    e.numPrograms = 1;
    e.numParams = NUM_PARAMS;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.UniqueID = FourCharToLong('C', 'v', 'E', 'd');
    e.Version = 1;
    e.Object = ed;
#ifdef NO_EDITOR
    e.EffectFlags = effFlagsCanReplacing;
#else
    e.EffectFlags = effFlagsCanReplacing | effFlagsHasEditor;
#endif
    current = ed;
    return &e;
}

} // namespace

CV_DEFINE_ENTRY(Create)

// The window the last editor was opened in, and how often editors were opened, closed and idled.
CV_EXPORT unsigned long cvtest_editor_parent()
{
    return lastParent.load();
}
CV_EXPORT int cvtest_editor_opens()
{
    return opens.load();
}
CV_EXPORT int cvtest_editor_closes()
{
    return closes.load();
}
CV_EXPORT int cvtest_editor_idles()
{
    return idles.load();
}
// The last instance asks the host for a new editor size; the host's answer.
CV_EXPORT intptr_t cvtest_editor_request_size(int width, int height)
{
    Editor* ed = current;
    if (!ed) return -1;
    ed->rect.Right = int16_t(width);
    ed->rect.Bottom = int16_t(height);
    if (ed->display && ed->window) {
        XResizeWindow(ed->display, ed->window, unsigned(width), unsigned(height));
        XFlush(ed->display);
    }
    return ed->host(&ed->effect, audioMasterSizeWindow, width, height, nullptr, 0);
}
