// A stand-in for the main program's window: a title bar and a header band
// above the area the library panel docks into (the runner docks it there).
import QtQuick
import QtQuick.Window

Window {
    x: 40
    y: 30
    width: 920
    height: 660
    visible: true
    color: "#1E1E1E"
    flags: Qt.FramelessWindowHint

    Rectangle {
        width: parent.width
        height: 28
        color: "#2A2A2A"
        Text {
            anchors.centerIn: parent
            text: "Quorvelle"
            color: "#B0B0B0"
            font.pixelSize: 13
        }
    }
    Text {
        x: 20
        y: 52
        text: "Zuvir"
        color: "#EDEDED"
        font.pixelSize: 24
        font.bold: true
    }
}
