// What a reader of a scene would miss: every text the scene's windows show
// (labels and buttons in widget windows, Text items in Qt Quick windows and
// in Quick views inside widgets) must fit its box, with no line cut off, and
// no two texts of one window may lie over each other. Text that elides on
// purpose may be shortened; nothing else may.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

namespace SceneCheck {

// One line per fault, naming the text; empty when everything reads whole.
// Windows named "backdrop" (what the scene stands on) are left out.
QStringList unreadableTexts();

// The end of every scene: the text check over what is on screen, then the
// screen saved to `out`. False, with the faults on standard error, when the
// check found any or the picture was not saved.
bool finish(QApplication& app, const QString& out);

}  // namespace SceneCheck
