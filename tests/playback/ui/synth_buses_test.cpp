// The synth panel's effect buses: the bus menu and caption, the MainEx use mode, adding effects from
// the "Add Fx" menu (a second slot of one plug-in gets its own instance), check marks, order,
// drops, "Bypass all" and "Save current Aux bus"; the plug-in page's "Add to chain".
#include "../vst/VstFixtures.h"
#include "TestApp.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstPluginsDialog.h"
#include "playback/ui/VstPluginsPage.h"
#include "playback/ui/VstQtUi.h"
#include "playback/vst/VstCatalogue.h"
#include "song/Common.h"
#include "support/test_paths.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace playback;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

// Drives a synth panel's bus list with two fixture effects and checks that the panel, the rack's
// chains and the global BusRouting agree. SetUp writes the effects to a fresh ini file, builds the
// panel, loads a catalogue from that file through the panel's own VST host, and gives the
// catalogue to both the global pointer and the rack. The tests call the panel's handlers and
// compare the list's texts with Chain(n). TearDown clears both pointers before the panel and the
// catalogue are destroyed.
class SynthBuses : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        App();
        ui::InstallQtVstUi();
        // BusRouting is global, and these tests change its use mode and bypass flag, so each test
        // starts and ends with a default one.
        vst::BusRouting = {};
        const auto dir = testsupport::FreshTempDir("synth_buses");
        song::INIFILEX = (dir / "Corvalune.ini").string();
        {
            platform::MemIniFile ini(song::INIFILEX);
            for (const char* f : {"gain", "noreplace"})
                ini.WriteString("VST Effects", vsttest::Fixture(f), ";-Test;-1;-name;-vendor;-product");
            // The catalogue opens the same path by name, so the entries must be in the file before
            // LoadVstLists runs.
            ini.UpdateFile();
        }
        panel = std::make_unique<ui::TSynthForm>();
        catalogue = std::make_unique<vst::TVstCatalogue>(*panel->VstHost, song::INIFILEX);
        catalogue->LoadVstLists();
        vst::VstCatalogue = catalogue.get();
        panel->Rack->buses.SetCatalogue(catalogue.get());
        MessageBoxes::ClearShown();
    }
    void TearDown() override
    {
        panel->Rack->buses.SetCatalogue(nullptr);
        vst::VstCatalogue = nullptr;
        panel.reset();
        catalogue.reset();
        vst::SetVstUi(nullptr);
        vst::BusRouting = {};
        song::INIFILEX.clear();
    }
    // The menu handler and the plug-in page take a catalogue row, so the row is looked up by path
    // and no test depends on the list's order.
    int Row(const char* f) { return catalogue->FindRow(vst::VstKind::Effects, vsttest::Fixture(f)); }
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < panel->cklVSTEffects->count(); ++i)
            rows << panel->cklVSTEffects->item(i)->text();
        return rows;
    }

    std::unique_ptr<ui::TSynthForm> panel;
    std::unique_ptr<vst::TVstCatalogue> catalogue;
};

} // namespace

TEST_F(SynthBuses, BusMenuUseModeAndTheChainOfTheBusShown)
{
    EXPECT_EQ(panel->btnBusChain->text(), "Main");
    EXPECT_FALSE(panel->btnPreProc->isEnabled());
    panel->SelectVSTBus(vst::kMainExBus);
    EXPECT_EQ(panel->btnBusChain->text(), "Main X");
    EXPECT_TRUE(panel->btnPreProc->isEnabled());
    for (QAction* a : panel->pmPreProc->actions())
        if (a->objectName() == "UseToFile") a->trigger();
    EXPECT_EQ(panel->btnPreProc->text(), "File");
    EXPECT_EQ(vst::BusRouting.UseMode, vst::kUseToFile);

    panel->SelectVSTBus(3);
    EXPECT_EQ(panel->btnBusChain->text(), "Bus 3");
    panel->pmVstEffsPopup();
    ASSERT_EQ(panel->pmVstEffs->actions().size(), 5) << "two fixed items, a separator, two effects";
    panel->mnuAddVstEffectClick(Row("gain"));
    panel->mnuAddVstEffectClick(Row("gain"));
    panel->mnuAddVstEffectClick(Row("noreplace"));
    // The number in brackets counts per plug-in: the second gain becomes [2], while noreplace
    // starts again at [1].
    EXPECT_EQ(Rows(), (QStringList{"cvtest-gain [1] (Unity)", "cvtest-gain [2] (Unity)",
                                   "cvtest-noreplace [1] (Unity)"}));
    EXPECT_FALSE(panel->Rack->buses.Chain(3)[2].replace) << "it cannot replace";
    EXPECT_EQ(panel->cklVSTEffects->currentRow(), 2);

    panel->cklVSTEffects->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(panel->Rack->buses.Chain(3)[0].chk);
    panel->cklVSTEffects->setCurrentRow(2);
    // The row moved up takes the selection with it. The order is now gain [1], noreplace [1], gain
    // [2], so the drop at row 2 below removes gain [2].
    panel->btnVSTEffUpClick();
    EXPECT_EQ(panel->cklVSTEffects->currentRow(), 1);
    EXPECT_EQ(Rows()[1], "cvtest-noreplace [1] (Unity)");
    panel->cklVSTEffects->setCurrentRow(2);
    panel->btnDropEffectClick();
    EXPECT_EQ(panel->cklVSTEffects->currentRow(), 1) << "the new last row";
    EXPECT_EQ(Rows().size(), 2);

    // Bypass all: the rows cannot be changed.
    panel->btnBypassAllEffects->click();
    EXPECT_TRUE(vst::BusRouting.BypassAll);
    EXPECT_FALSE(panel->cklVSTEffects->item(0)->flags() & Qt::ItemIsEnabled);
    panel->btnBypassAllEffects->click();

    // "Save current Aux bus" only for buses 1..16.
    panel->SelectVSTBus(vst::kMainBus);
    // The action is found once and kept, because its enabled state has to follow later bus changes
    // on the same menu.
    QAction* saveAux = nullptr;
    for (QAction* a : panel->btnVSTSetAsDefault->menu()->actions())
        if (a->objectName() == "SaveCurrentAuxBus") saveAux = a;
    ASSERT_TRUE(saveAux);
    EXPECT_FALSE(saveAux->isEnabled());
    panel->SelectVSTBus(3);
    EXPECT_TRUE(saveAux->isEnabled());
    panel->btnDropAllEffectsClick();
    EXPECT_EQ(panel->cklVSTEffects->count(), 0);
}

TEST_F(SynthBuses, ThePluginPageAddsTheSelectedEffectsToTheBusShown)
{
    panel->SelectVSTBus(2);
    catalogue->AddToChain = true;
    ui::TVstPluginsDialog dialog(*catalogue, nullptr, vst::VstKind::Effects);
    ASSERT_TRUE(dialog.VSTEffs->btnAddToChain);
    // The dialog is never shown, so isVisible() would be false for its children whatever their
    // state; isHidden() tells only whether the button itself was hidden.
    EXPECT_FALSE(dialog.VSTEffs->btnAddToChain->isHidden());
    dialog.VSTEffs->SelectRow(Row("gain"));
    dialog.VSTEffs->btnAddToChain->click();
    // The flag was set before the dialog was built, and one click on the button uses it up.
    EXPECT_FALSE(catalogue->AddToChain);
    ASSERT_EQ(panel->Rack->buses.Chain(2).size(), 1u);
    EXPECT_EQ(Rows(), QStringList{"cvtest-gain [1] (Unity)"});
}
