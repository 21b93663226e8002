#pragma once
// The two plug-in pages ("VST Effects", "VST Instruments") in a modal dialog, until the settings
// window hosts them.
#include "playback/vst/VstCatalogue.h"

#include <QDialog>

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
void ShowVstPluginsDialog(QWidget* parent, vst::VstKind page);

} // namespace playback::ui
