#pragma once
// The two plug-in pages ("VST Effects", "VST Instruments") in a modal dialog of their own, for
// programs without the settings window that hosts them.
#include "playback/vst/VstCatalogue.h"

#include <QDialog>

#include <functional>

class QTabWidget;

namespace playback::ui {

class TVstPluginsPage;

class TVstPluginsDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit TVstPluginsDialog(vst::TVstCatalogue& catalogue, QWidget* parent = nullptr,
                               vst::VstKind page = vst::VstKind::Effects);
    ~TVstPluginsDialog() override;

    QTabWidget* PageControl1 = nullptr;
    TVstPluginsPage* VSTEffs = nullptr;
    TVstPluginsPage* VSTInstr = nullptr;

  protected:
    void reject() override; // waits for a running scan first
};

// Shows the program's catalogue (vst::VstCatalogue) modally on one page; nothing without one.
// Where a window that hosts the pages is installed (the settings window), that window shows them.
void ShowVstPluginsDialog(QWidget* parent, vst::VstKind page);
void SetVstPagesWindow(std::function<void(QWidget* parent, vst::VstKind page)> show);

} // namespace playback::ui
