// One dot per page under the hub, the shown page's lit in the accent colour;
// clicking another dot goes to that page, clicking the lit one does nothing
// (the controller decides).
import QtQuick
import QtQuick.Controls
import QuorvelleZuvir

Rectangle {
    id: dots
    // Anything with `page`, `pageNames`, `accent` and `go(index)`: the
    // wheel panel's view model.
    required property var controller
    property bool reduceTransparency: Theme.reduceTransparency
    property bool systemReduceMotion: Theme.reduceMotion
    readonly property int count: dots.controller.pageNames.length

    implicitWidth: count * 14 + 6
    implicitHeight: 14
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: reduceTransparency ? "#121212" : Qt.rgba(0x12 / 255, 0x12 / 255, 0x12 / 255, 0.55)
    antialiasing: true

    Row {
        x: 3
        Repeater {
            model: dots.count
            Item {
                id: dot
                required property int index
                readonly property bool lit: index === dots.controller.page
                readonly property string name: dots.controller.pageNames[index]
                objectName: "pageDot" + index
                width: 14
                height: 14

                Accessible.role: Accessible.Button
                Accessible.name: name + ", page " + (index + 1) + " of " + dots.count
                Accessible.selected: lit
                Accessible.onPressAction: dots.controller.go(index)

                Rectangle {
                    objectName: "pageDotMark"
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    radius: 3
                    antialiasing: true
                    color: dot.lit ? dots.controller.accent : "#5E5E5E"
                    Behavior on color {
                        ColorAnimation {
                            duration: dots.systemReduceMotion ? 10 : Motion.state.duration
                            easing.type: dots.systemReduceMotion ? Easing.Linear : Motion.easingType(Motion.state)
                            easing.bezierCurve: dots.systemReduceMotion ? [] : Motion.bezier(Motion.state)
                        }
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: dots.controller.go(dot.index)
                }
                ToolTip.visible: area.containsMouse
                ToolTip.text: name
                ToolTip.delay: 700
            }
        }
    }
}
