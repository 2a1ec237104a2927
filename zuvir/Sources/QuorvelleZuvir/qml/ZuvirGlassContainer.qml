// Groups glass surfaces so a system glass could blend neighbours. Linux has
// none: the content is shown as it is, at its own places.
import QtQuick

Item {
    property real spacing: 0

    implicitWidth: childrenRect.x + childrenRect.width
    implicitHeight: childrenRect.y + childrenRect.height
}
