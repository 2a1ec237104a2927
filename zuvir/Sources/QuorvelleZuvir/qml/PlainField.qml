// A one-line text field with a rounded border in the wheel's dark greys.
import QtQuick
import QtQuick.Controls
import QuorvelleZuvir

TextField {
    font: Theme.font("callout")
    color: "#EBEBF0"
    placeholderTextColor: "#8A8A8A"
    selectionColor: "#6E7BFF"
    leftPadding: 6
    rightPadding: 6
    background: Rectangle {
        implicitHeight: 24
        radius: 5
        color: "#121212"
        border.width: 1
        border.color: parent.activeFocus ? "#6E7BFF" : "#3A3A3A"
    }
}
