// The glass drawn behind a floating surface's content, in its shape: a
// rounded rectangle ("rect" with `cornerRadius`), a "capsule" or a "circle".
// Linux has no blur under windows, and unblurred glass lets the text of the
// window underneath be read through it: the base is dark enough that only
// a hint of what lies under it shows; with reduced transparency it is opaque.
import QtQuick
import Qt5Compat.GraphicalEffects
import QuorvelleZuvir

Item {
    id: glass
    property string shape: "rect"
    property real cornerRadius: 12
    property var tint: undefined          // a colour; its own opacity sets the strength
    property bool reduceTransparency: Theme.reduceTransparency
    readonly property real radius: shape === "rect" ? Math.min(cornerRadius, Math.min(width, height) / 2)
                                                    : Math.min(width, height) / 2
    readonly property bool tinted: tint !== undefined && tint !== null

    Item {
        id: stack
        objectName: "glassStack"
        anchors.fill: parent

        Rectangle {
            objectName: "glassBase"
            anchors.fill: parent
            radius: glass.radius
            color: glass.reduceTransparency ? "#1B1B1B" : Qt.rgba(27 / 255, 27 / 255, 27 / 255, 0.95)
            antialiasing: true
        }
        Loader {
            objectName: "glassTint"
            anchors.fill: parent
            active: glass.tinted
            sourceComponent: Rectangle {
                radius: glass.radius
                color: glass.tint
                antialiasing: true
            }
        }
        // One point centred on the outline: half inside, half outside.
        Rectangle {
            objectName: "glassEdge"
            anchors.fill: parent
            anchors.margins: -0.5
            radius: glass.radius + 0.5
            color: "transparent"
            border.width: 1
            border.color: "#3A3A3A"
            antialiasing: true
        }

        layer.enabled: true
        layer.effect: DropShadow {
            transparentBorder: true
            horizontalOffset: 0
            verticalOffset: 4
            radius: 10
            samples: 21
            color: Qt.rgba(0, 0, 0, 0.45)
        }
    }
}
