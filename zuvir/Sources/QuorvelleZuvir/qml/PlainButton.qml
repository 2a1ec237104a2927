// A small push button in the wheel's dark greys (the default control style
// is light).
import QtQuick
import QtQuick.Controls
import QuorvelleZuvir

Button {
    id: control
    font: Theme.font("callout")
    padding: 4
    leftPadding: 10
    rightPadding: 10
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? "#EBEBF0" : "#5E5E62"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 24
        radius: 6
        color: control.down ? "#3A3A3C" : "#2A2A2C"
        border.width: 1
        border.color: "#3A3A3A"
    }
}
