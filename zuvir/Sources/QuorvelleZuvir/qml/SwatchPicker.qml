// The inline colour picker of inspectors: one swatch per named colour in six
// fixed 22-point columns, then the colour well "Custom" and "Use Default".
// It only reports the choice through `picked` (undefined: "Use Default").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuorvelleZuvir

ColumnLayout {
    id: root
    property var current: undefined      // a colour; undefined when the default shows
    property color fallback: "#6E7BFF"   // the thing's default colour
    property bool allowsDefault: true
    signal picked(var color)

    spacing: 8

    Grid {
        Layout.alignment: Qt.AlignLeft
        columns: 6
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: ColorChoices.presets
            delegate: Item {
                id: swatch
                required property var modelData
                readonly property bool isCurrent: ColorChoices.same(root.current, modelData.color)
                objectName: "swatch " + modelData.name
                width: 22
                height: 22

                Rectangle {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    radius: 9
                    color: swatch.modelData.color
                    border.width: 1
                    border.color: "#3A3A3A"
                    antialiasing: true
                }
                // The current mark.
                Rectangle {
                    anchors.fill: parent
                    radius: 11
                    color: "transparent"
                    border.width: 1.5
                    border.color: "#EDEDED"
                    antialiasing: true
                    opacity: swatch.isCurrent ? 1 : 0
                    Behavior on opacity {
                        enabled: !Theme.reduceMotion
                        NumberAnimation {
                            duration: Motion.hover.duration
                            easing.type: Motion.easingType(Motion.hover)
                            easing.bezierCurve: Motion.bezier(Motion.hover)
                        }
                    }
                }
                MouseArea {
                    id: hit
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.picked(swatch.modelData.color)
                }
                ToolTip.visible: hit.containsMouse
                ToolTip.text: modelData.name
                ToolTip.delay: 600
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name
                Accessible.selected: isCurrent
                Accessible.onPressAction: root.picked(swatch.modelData.color)
            }
        }
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        // The colour well: shows the colour and opens the colour panel,
        // whose every change is a choice.
        PlainButton {
            id: well
            objectName: "colorWell"
            text: "Custom"
            leftPadding: 6
            contentItem: Row {
                spacing: 6
                ColorDot {
                    size: 14
                    color: root.current !== undefined ? root.current : root.fallback
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: well.text
                    font: well.font
                    color: "#EBEBF0"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ToolTip.visible: hovered
            ToolTip.text: "Pick any color"
            ToolTip.delay: 600
            onClicked: ColorChoices.openPanel(root.current !== undefined ? root.current : root.fallback,
                                              function(color) { root.picked(color) }, root)
        }
        Item {
            visible: root.allowsDefault
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        PlainButton {
            objectName: "useDefault"
            visible: root.allowsDefault
            enabled: root.current !== undefined
            text: "Use Default"
            ToolTip.visible: hovered
            ToolTip.text: "Go back to the color for this type"
            ToolTip.delay: 600
            onClicked: root.picked(undefined)
        }
    }
}
