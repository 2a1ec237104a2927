#pragma once
// The wheel's QML views are one module, "QuorvelleZuvir", built into the
// program library as a static plugin. Every program that loads them links
// the plugin target and imports it once, at file scope:
//   #include <QtQml/qqmlextensionplugin.h>
//   Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

class QQmlEngine;

namespace QuorvelleZuvir {

// Lets `engine` find the module in the program's resources.
void prepareEngine(QQmlEngine& engine);

}  // namespace QuorvelleZuvir
