/*
 * Puts the effects and the instruments page into one modal dialog, or hands the request to another
 * window if a function for that has been installed. Both pages work on the same catalogue, and the
 * caller chooses which tab is in front. A folder scan may outlast the click that started it, so
 * closing the dialog first waits for its end.
 */
#include "playback/ui/VstPluginsDialog.h"

#include "playback/ui/VstPluginsPage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace playback::ui {

TVstPluginsDialog::TVstPluginsDialog(vst::TVstCatalogue& catalogue, QWidget* parent, vst::VstKind page)
    : QDialog(parent)
{
    setObjectName("VstPluginsDialog");
    setWindowTitle("VST plug-ins");
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    VSTEffs = new TVstPluginsPage(catalogue, vst::VstKind::Effects, PageControl1);
    VSTInstr = new TVstPluginsPage(catalogue, vst::VstKind::Instruments, PageControl1);
    PageControl1->addTab(VSTEffs, "VST Effects");
    PageControl1->addTab(VSTInstr, "VST Instruments");
    PageControl1->setCurrentIndex(page == vst::VstKind::Effects ? 0 : 1);
    layout->addWidget(PageControl1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &TVstPluginsDialog::reject);
    layout->addWidget(buttons);
    VSTEffs->SetStatus("Manage VST Effects and folders");
    VSTInstr->SetStatus("Manage VST Intruments and folders");
}

TVstPluginsDialog::~TVstPluginsDialog() = default;

// The Close button and Escape both end up here. The dialog's pages go away after it closes, and
// the last page to go cancels a running scan. Waiting lets the scan finish instead. The pages
// share one scan, so asking the effects page also covers a scan begun on the other.
void TVstPluginsDialog::reject()
{
    VSTEffs->WaitForScan();
    QDialog::reject();
}

namespace {
// Empty until SetVstPagesWindow is called; storing an empty function brings the own dialog back.
std::function<void(QWidget*, vst::VstKind)>& PagesWindow()
{
    static std::function<void(QWidget*, vst::VstKind)> show;
    return show;
}
} // namespace

void SetVstPagesWindow(std::function<void(QWidget* parent, vst::VstKind page)> show)
{
    PagesWindow() = std::move(show);
}

void ShowVstPluginsDialog(QWidget* parent, vst::VstKind page)
{
    if (!vst::VstCatalogue) return;
    if (PagesWindow()) {
        PagesWindow()(parent, page);
        return;
    }
    TVstPluginsDialog dialog(*vst::VstCatalogue, parent, page);
    dialog.exec();
}

} // namespace playback::ui
