#pragma once
// The "VST Effects" and "VST Instruments" pages: the folders plug-ins are collected from, the list
// of plug-ins with their identity, and the buttons that add and refresh folders, add single files,
// drop folders and remove entries. One class serves both pages; the settings window hosts them,
// and until it exists TVstPluginsDialog shows them.
//
// Folder scans run on a worker thread (the probe program identifies each file), and each result
// is applied on the GUI thread as it arrives: the window stays responsive, its buttons are off
// until the scan ends.
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstInstruments.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QMenu;
class QToolButton;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace playback::ui {

// The rows of one catalogue list as a table: "File", "UID", "Version", "Name", "Vendor",
// "Product", "Path".
class TVstListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    TVstListModel(vst::TVstCatalogue& catalogue, vst::VstKind kind, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

  private:
    vst::TVstCatalogue& catalogue_;
    vst::VstKind kind_;
};

class TVstPluginsPage : public QWidget
{
    Q_OBJECT
  public:
    TVstPluginsPage(vst::TVstCatalogue& catalogue, vst::VstKind kind, QWidget* parent = nullptr);
    ~TVstPluginsPage() override;

    vst::VstKind Kind() const { return kind_; }
    bool Scanning() const;
    // Runs until the scan in progress has ended (tests, closing the window).
    void WaitForScan();

    // Handlers (effects page: btnAddFolderClick, btnDropFolderClick, btnRemoveEffectClick,
    // btnAddSingleClick; instruments page: the VSTI / Instr ones).
    void btnAddFolderClick();
    void btnRefreshFolderClick();
    void btnDropFolderClick();
    void btnRemoveClick();
    void btnAddSingleClick();
    // Effects page in add-to-chain mode: the selected effects go to the synth panel's bus.
    void btnAddToChainClick();
    // Instruments page: the selected instrument to the main window's selected tracks (a menu item
    // names the instance: -1 a new one).
    void AssignVSTInstr(vst::AssignSender sender, int tag = 1);
    void PopupMenu1Popup();

    // What a selected file in the open dialog is: the dialog's title and whether it may be taken
    // on this page (effects take effects, instruments instruments).
    struct Classification
    {
        QString title; // "NOT a VST file", "VST Effect", "VST Instrument"
        bool accept = false;
    };
    Classification ApOpenDialog1SelectionChange(const QString& file) const;

    // The folder browser (tests answer it); an empty text when cancelled.
    std::function<QString(const QString& title, const QString& start)> browseForFolder;

    // Called by the catalogue's view.
    void RowsChanged();
    void FoldersChanged();
    void SelectRow(int row);
    std::vector<int> SelectedRows() const;
    void SetStatus(const QString& text);
    void SetBusy(bool busy);

    QListWidget* lbFolders = nullptr;    // lbVSTEFolders / lbVSTIFolders
    QCheckBox* cbSubfolders = nullptr;   // cbVSTESubfolders / cbVSTISubfolders
    QPushButton* btnAddFolder = nullptr; // btnAddFolder / btnAddVSTIFolder
    QPushButton* btnRefreshFolder = nullptr;
    QPushButton* btnDropFolder = nullptr; // btnDropFolder / btnDropVSTIFolder
    QPushButton* btnAddSingle = nullptr;  // btnAddSingle / btnAddSingleInstr
    QPushButton* btnRemove = nullptr;     // btnRemoveEffect / btnRemoveInstr
    QCheckBox* cbAll = nullptr;           // cbAll1 / cbAll2
    QTableView* lvList = nullptr;         // lvVSTEffs / lvVSTInsts
    QLabel* Panel1Txt = nullptr;
    TVstListModel* model = nullptr;
    QPushButton* btnAddToChain = nullptr; // effects page
    QToolButton* btnAssignVSTi = nullptr; // instruments page, with PopupMenu1
    QMenu* PopupMenu1 = nullptr;

  private:
    void Build();
    void BuildAssignButton(QHBoxLayout* row);
    void Scan(const std::string& folder, bool recursive, int kinds, bool sayDone);
    QString SelectedFolderText() const;
    TVstPluginsPage* Other() const;

    vst::TVstCatalogue& catalogue_;
    vst::VstKind kind_;
};

} // namespace playback::ui
