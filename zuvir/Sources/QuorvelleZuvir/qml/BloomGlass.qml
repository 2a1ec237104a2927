// A bubble's glass disc under its bloom pose: grown by `grow` on top of the
// pose's scale, faded and carried by the pose's travel. The item's own box
// stays `diameter` square however the disc grows.
import QtQuick
import QuorvelleZuvir

Item {
    id: root
    property real diameter: 58
    property var tint: undefined
    property real grow: 1
    property var pose: ({scale: 1, opacity: 1, travelX: 0, travelY: 0})
    default property alias content: face.data
    readonly property var look: Bubbles.glass(diameter, grow, pose ? pose : {})

    width: look.box
    height: look.box

    FallbackGlass {
        id: disc
        objectName: "bloomDisc"
        shape: "circle"
        tint: root.tint
        width: root.look.size
        height: root.look.size
        x: (root.width - width) / 2 + root.look.x
        y: (root.height - height) / 2 + root.look.y
        opacity: root.look.opacity
        visible: width > 0.5

        Item {
            id: face
            anchors.centerIn: parent
            width: root.diameter
            height: root.diameter
            scale: root.look.scale
        }
    }
}
