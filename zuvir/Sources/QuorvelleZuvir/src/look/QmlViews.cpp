/*
 * Lets a QML engine find modules compiled into the program's resources.
 */
#include "QuorvelleZuvir/QmlViews.hpp"

#include <QQmlEngine>

namespace QuorvelleZuvir {

void prepareEngine(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

}  // namespace QuorvelleZuvir
