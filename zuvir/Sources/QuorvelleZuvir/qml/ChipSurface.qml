// The placement chip's background, a capsule: glass under the hub, with the
// accent over it while the held keys change where the load lands; a flat
// capsule in the search panel's footer.
import QtQuick
import QuorvelleZuvir

Item {
    id: surface
    property bool tinted: false
    property color accent: "#6E7BFF"
    property bool glass: true

    Loader {
        objectName: "chipGlass"
        anchors.fill: parent
        active: surface.glass
        sourceComponent: FallbackGlass {
            shape: "capsule"
            tint: surface.tinted ? Qt.rgba(surface.accent.r, surface.accent.g, surface.accent.b, 0.45) : undefined
        }
    }
    // The border is drawn inside the capsule.
    Rectangle {
        objectName: "chipFlat"
        anchors.fill: parent
        visible: !surface.glass
        radius: height / 2
        color: surface.tinted ? Qt.rgba(surface.accent.r, surface.accent.g, surface.accent.b, 0.35) : "#262626"
        border.width: 1
        border.color: "#3A3A3A"
        antialiasing: true
    }
}
