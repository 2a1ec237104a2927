// The mark on bubbles and rows whose item Live does not have.
import QtQuick
import QtQuick.Controls
import QuorvelleZuvir

Rectangle {
    id: badge
    property real size: 14
    readonly property string label: "Not found in Live"

    width: size
    height: size
    radius: size / 2
    color: "#E0B43A"
    border.width: 1.5
    border.color: "#121212"
    antialiasing: true

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Symbol {
        anchors.centerIn: parent
        name: "exclamationmark.triangle.fill"
        size: badge.size * 0.62
        color: "#0F1117"
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: label
    ToolTip.delay: 700
}
