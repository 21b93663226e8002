/*
 * Keeps the object on the document's listener list from construction to destruction; the document
 * is held by reference and must outlive it.
 */
#include "mainwindow/ui/SongSignals.h"

namespace mainwindow::ui {

SongSignals::SongSignals(SongDocument& document, QObject* parent) : QObject(parent), document_(document)
{
    setObjectName("SongSignals");
    qRegisterMetaType<mainwindow::TrackValue>("mainwindow::TrackValue");
    qRegisterMetaType<mainwindow::SongValue>("mainwindow::SongValue");
    document_.AddListener(this);
}

SongSignals::~SongSignals()
{
    document_.RemoveListener(this);
}

} // namespace mainwindow::ui
