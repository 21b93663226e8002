#include "banks/ui/BankWindowsHost.h"

#include "platform/qt/MessageBoxes.h"

#include <QFileInfo>

namespace banks::ui {

namespace {

BankWindowsHost neutralHost;
BankWindowsHost* currentHost = nullptr;

} // namespace

std::optional<std::string> BankWindowsHost::ChooseSoundFile(const std::string& title,
                                                            const std::string& initialFile, int& /*bank*/,
                                                            int& /*preset*/)
{
    platform::qt::FileRequest request;
    request.title = QString::fromStdString(title);
    request.filter =
        "Sound files (*.sf2 *.sfz *.dls *.gig *.pat *.sfark *.sfgrp *.wav *.404)|*.sf2;*.sfz;*.dls;*.gig;"
        "*.pat;*.sfark;*.sfgrp;*.wav;*.404|All files |*.*";
    if (!initialFile.empty()) {
        const QFileInfo info(QString::fromStdString(initialFile));
        request.folder = info.absolutePath();
        request.fileName = info.fileName();
    }
    const QString chosen = platform::qt::MessageBoxes::AskFileName(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

BankWindowsHost& BankHost()
{
    return currentHost ? *currentHost : neutralHost;
}

void SetBankHost(BankWindowsHost* host)
{
    currentHost = host;
}

} // namespace banks::ui
