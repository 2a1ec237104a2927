// The inspector's face picker: the segments, then the emoji grid or the
// custom-text field below them, and "Use Default" while the item or folder
// has a face of its own. `picker` is the window's FacePickerObject (or any
// object with its properties and functions).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuorvelleZuvir

ColumnLayout {
    id: root
    required property var picker

    spacing: 8

    // The segmented control "Bubble Shows".
    Row {
        id: segments
        objectName: "segments"
        spacing: 0
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Bubble Shows"

        Repeater {
            model: root.picker.segments
            delegate: Rectangle {
                id: segment
                required property var modelData
                required property int index
                readonly property bool chosen: root.picker.mode === modelData.mode
                width: Math.max(56, title.implicitWidth + 20)
                height: 24
                radius: 6
                color: chosen ? "#5A5A5E" : "#2A2A2C"
                border.width: 1
                border.color: "#3A3A3A"

                Text {
                    id: title
                    anchors.centerIn: parent
                    text: segment.modelData.title
                    color: "#EBEBF0"
                    font: Theme.font("callout")
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.picker.pick(segment.modelData.mode)
                }
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.selected: chosen
                Accessible.onPressAction: root.picker.pick(segment.modelData.mode)
            }
        }
    }

    // The emoji grid and the "Any emoji" field.
    ColumnLayout {
        visible: root.picker.mode === "emoji"
        spacing: 8

        Grid {
            objectName: "emojiGrid"
            columns: 8
            columnSpacing: 4
            rowSpacing: 4

            Repeater {
                model: root.picker.emoji
                delegate: Rectangle {
                    id: cell
                    required property var modelData
                    width: 28
                    height: 28
                    radius: 6
                    color: modelData.selected ? "#2F2F2F" : "transparent"

                    Text {
                        anchors.centerIn: parent
                        text: cell.modelData.emoji
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 17
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.picker.pickEmoji(cell.modelData.emoji)
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.emoji
                    Accessible.selected: modelData.selected
                    Accessible.onPressAction: root.picker.pickEmoji(cell.modelData.emoji)
                }
            }
        }
        PlainField {
            objectName: "anyEmoji"
            Layout.preferredWidth: 90
            placeholderText: "Any emoji"
            text: root.picker.emojiInput
            onTextEdited: root.picker.setEmojiInput(text)
        }
    }

    PlainField {
        objectName: "customText"
        visible: root.picker.mode === "text"
        Layout.preferredWidth: 220
        placeholderText: "Bubble text"
        text: root.picker.text
        onTextEdited: root.picker.setText(text)
        onAccepted: root.picker.setText(text)
    }

    PlainButton {
        objectName: "useDefault"
        visible: root.picker.showsUseDefault
        text: "Use Default"
        font: Theme.font("caption")
        ToolTip.visible: hovered
        ToolTip.text: "Go back to what Settings ▸ Appearance says bubbles show"
        ToolTip.delay: 600
        onClicked: root.picker.useDefault()
    }
}
