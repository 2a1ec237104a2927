// Something busy to see through glass: coloured stripes and words.
import QtQuick
import QtQuick.Window

Window {
    objectName: "backdrop"
    x: 0
    y: 0
    width: Screen.width
    height: Screen.height
    visible: true
    flags: Qt.FramelessWindowHint

    Row {
        anchors.fill: parent
        Repeater {
            model: 20
            Rectangle {
                width: parent.width / 20
                height: parent.height
                color: ["#E5484D", "#F0F0F0", "#2F7FF0", "#3CC45A", "#202020"][index % 5]
            }
        }
    }
    Text {
        anchors.centerIn: parent
        text: "Backdrop ".repeat(12)
        rotation: -20
        font.pixelSize: 48
        color: "black"
    }
}
