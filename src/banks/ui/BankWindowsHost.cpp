/*
 * Routes bank windows to the installed host, or to a static batch host while none is set.
 */
#include "banks/ui/BankWindowsHost.h"

#include "banks/ui/PresetPane.h"

#include <QApplication>

namespace banks::ui {

namespace {

BatchBankWindowsHost neutralHost;
BankWindowsHost* currentHost = nullptr;

} // namespace

std::optional<std::string> BatchBankWindowsHost::ChooseSoundFile(const std::string& title,
                                                                 const std::string& initialFile, int& bank,
                                                                 int& preset)
{
    TSoundFileChoice choice;
    choice.Title = title;
    choice.InitialFile = initialFile;
    choice.Bank = bank;
    choice.Preset = preset;
    // A cancelled dialog leaves bank and preset untouched; of several chosen files only the first
    // is returned.
    if (!ChooseSoundFiles(choice, QApplication::activeWindow())) return std::nullopt;
    bank = choice.Bank;
    preset = choice.Preset;
    return choice.Files.front();
}

BankWindowsHost& BankHost()
{
    return currentHost ? *currentHost : neutralHost;
}

void SetBankHost(BankWindowsHost* host)
{
    // The host is not owned, so it must be replaced or reset before it is destroyed.
    currentHost = host;
}

} // namespace banks::ui
