// A bubble's name on a dark capsule, placed in its room by the name room
// layout: centred under the bubble, sliding only as far as the room asks.
// The item itself is the layout's box, symmetric about the bubble's centre.
import QtQuick
import QuorvelleZuvir

Item {
    id: layout
    property string text
    property font font: Theme.font("caption2")
    property int lines: 1
    property real minimumScale: 1
    property real roomLeft: -43
    property real roomRight: 43

    // The pill takes its ideal width, at most what the room offers.
    readonly property real offered: Math.max(roomRight - roomLeft, 0)
    readonly property real pillWidth: Math.min(label.implicitWidth + 12, offered)
    readonly property var placed: Bubbles.placePill(roomLeft, roomRight, text.length > 0 ? pillWidth : 0,
                                                    text.length > 0 ? label.height + 4 : 0)

    implicitWidth: placed.width
    implicitHeight: placed.height
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: pill
        objectName: "namePill"
        visible: layout.text.length > 0
        width: layout.pillWidth
        height: label.height + 4
        x: layout.width / 2 + layout.placed.centre - width / 2
        radius: height / 2
        color: Qt.rgba(27 / 255, 27 / 255, 27 / 255, 0.95)
        // 1 point inside the capsule.
        border.width: 1
        border.color: "#2C2C2C"
        antialiasing: true

        Text {
            id: label
            objectName: "namePillText"
            x: 6
            y: 2
            width: pill.width - 12
            text: layout.text
            textFormat: Text.PlainText
            font: layout.font
            color: "#EDEDED"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: layout.lines > 1 ? Text.WordWrap : Text.NoWrap
            maximumLineCount: layout.lines
            fontSizeMode: layout.minimumScale < 1 ? Text.HorizontalFit : Text.FixedSize
            minimumPointSize: Math.max(1, layout.font.pointSize * layout.minimumScale)
            elide: Text.ElideRight
            Accessible.ignored: layout.Accessible.ignored
        }
    }
}
