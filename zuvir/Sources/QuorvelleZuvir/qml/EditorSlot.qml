// One bubble of the editor's wheel in its `cell` square: the disc in the
// bubble's colour (a dashed grey disc when empty), the accent ring while
// selected or targeted, the face, the kind and missing badges, and under
// the disc the number and the name. It draws what `look` says and acts on
// nothing; the wheel attaches the gestures.
import QtQuick
import QtQuick.Shapes
import QuorvelleZuvir

Item {
    id: view
    property string slot: ""
    property string label: ""
    property int number: 1
    property bool selected: false
    property bool targeted: false
    property bool lifted: false
    property var look: ({})
    property color accent: "#6E7BFF"
    property bool reduceMotion: Theme.reduceMotion
    property real bubble: 60
    property real cell: 100
    readonly property bool empty: slot === ""
    readonly property color tint: look.tint !== undefined ? look.tint : "#6E7BFF"

    width: cell
    height: cell

    Accessible.role: Accessible.Button
    Accessible.name: look.accessibleName !== undefined ? look.accessibleName : ""
    Accessible.selectable: true
    Accessible.selected: selected

    Item {
        id: disc
        objectName: "editorDisc"
        anchors.centerIn: parent
        width: view.bubble
        height: view.bubble
        scale: view.targeted ? 1.1 : 1
        Behavior on scale {
            enabled: !view.reduceMotion
            NumberAnimation {
                duration: Motion.hover.duration
                easing.type: Motion.easingType(Motion.hover)
                easing.bezierCurve: Motion.bezier(Motion.hover)
            }
        }

        // Empty: grey 27 with a dashed grey 58 outline inside its edge.
        Rectangle {
            visible: view.empty
            anchors.fill: parent
            radius: width / 2
            color: "#1B1B1B"
            antialiasing: true
        }
        Shape {
            visible: view.empty
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: "#3A3A3A"
                strokeWidth: 1
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: [3, 3]
                PathAngleArc {
                    centerX: view.bubble / 2
                    centerY: view.bubble / 2
                    radiusX: view.bubble / 2 - 0.5
                    radiusY: view.bubble / 2 - 0.5
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
        // Filled: grey 38, the colour over it, and its outline.
        Rectangle {
            visible: !view.empty
            anchors.fill: parent
            radius: width / 2
            color: "#262626"
            antialiasing: true
        }
        Rectangle {
            objectName: "editorTint"
            visible: !view.empty
            anchors.fill: parent
            radius: width / 2
            color: view.tint
            opacity: view.lifted ? 0.45 : 0.24
            antialiasing: true
        }
        Rectangle {
            visible: !view.empty
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(view.tint.r, view.tint.g, view.tint.b, 0.55)
            antialiasing: true
        }
        // The ring: its outer edge 4 points outside the disc.
        Rectangle {
            objectName: "editorRing"
            anchors.centerIn: parent
            width: view.bubble + 8
            height: view.bubble + 8
            radius: width / 2
            color: "transparent"
            border.width: 2.5
            border.color: view.selected || view.targeted ? view.accent : "transparent"
            antialiasing: true
        }
        BubbleFaceContent {
            anchors.centerIn: parent
            slot: view.slot
            label: view.label
            diameter: view.bubble
            speaks: false
        }
        Rectangle {
            objectName: "kindBadge"
            visible: view.look.kindSymbol !== undefined && view.look.kindSymbol !== ""
            width: 20
            height: 20
            radius: 10
            x: view.bubble - width + view.look.kindOffset
            y: view.bubble - height + view.look.kindOffset
            color: "#1B1B1B"
            border.width: 1
            border.color: Qt.rgba(view.tint.r, view.tint.g, view.tint.b, 0.9)
            antialiasing: true
            Accessible.ignored: true
            Symbol {
                anchors.centerIn: parent
                name: parent.visible ? view.look.kindSymbol : ""
                size: 9
                color: "#EDEDED"
            }
        }
        MissingBadge {
            objectName: "editorMissingBadge"
            visible: view.look.missing === true
            size: 16
            x: view.bubble - width + 3
            y: 1
            Accessible.ignored: true
        }
    }

    // The caption under the disc: the number, then the name when shown.
    Row {
        objectName: "editorCaption"
        y: (view.cell + view.bubble) / 2 + 6
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        readonly property real room: view.cell - 12
        Text {
            id: number
            anchors.verticalCenter: parent.verticalCenter
            text: view.number
            color: "#5E5E5E"
            font.family: "monospace"
            font.pointSize: 10
            font.weight: Font.Medium
            Accessible.ignored: true
        }
        Text {
            objectName: "editorName"
            readonly property var name: view.look.name
            visible: name !== undefined
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.room - number.width - parent.spacing)
            text: visible ? name.title : ""
            textFormat: Text.PlainText
            font: visible ? name.font : Theme.font("caption")
            color: "#EDEDED"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: visible && name.lines > 1 ? Text.WordWrap : Text.NoWrap
            maximumLineCount: visible ? name.lines : 1
            fontSizeMode: visible && name.minimumScale < 1 ? Text.HorizontalFit : Text.FixedSize
            minimumPointSize: visible ? Math.max(1, name.font.pointSize * name.minimumScale) : 1
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
