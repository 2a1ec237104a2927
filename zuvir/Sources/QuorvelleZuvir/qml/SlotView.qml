// One bubble of the wheel in one layer (`slotLayer`), in a `cell` square centred on the
// bubble: "bubble" (the glass disc with its face; the only layer that takes
// the pointer, within a 76-point circle, and speaks), "name" (the pill
// under the disc) or "badge" (type, missing and number-key badges on the
// rim). All three share the bubble's bloom `pose`.
import QtQuick
import QuorvelleZuvir

Item {
    id: view
    property string slot: ""
    property string label: ""
    property int index: 0
    property string keyLabel: ""
    property bool hovered: false
    property string emptyHint: "Empty slot"
    property string slotLayer: "bubble"
    property var room: undefined
    property bool reduceMotion: Theme.reduceMotion
    property real bubble: 58
    property real cell: 96
    property var pose: ({scale: 1, opacity: 1, travelX: 0, travelY: 0})
    // No pose (yet): the neutral one.
    readonly property var shared: pose ? pose : ({scale: 1, opacity: 1, travelX: 0, travelY: 0})

    signal pointerEntered()
    signal pointerExited()
    signal activated()
    // The accessibility press; unless handled apart it fires like a click.
    property bool pressApart: false
    signal accessibilityPressed()

    // The revision is read as a value, so the look follows every change of
    // the configuration or the library (a bare read may be compiled away).
    readonly property var look: Bubbles.revision >= 0
                                ? Bubbles.slotLook(slot, label, index, keyLabel, hovered, emptyHint, slotLayer, room)
                                : ({})
    readonly property bool interactive: slotLayer === "bubble"

    width: cell
    height: cell
    enabled: interactive

    Accessible.role: Accessible.Button
    Accessible.name: look.accessibleName
    Accessible.ignored: !interactive
    Accessible.onPressAction: if (interactive) {
        if (view.pressApart) view.accessibilityPressed(); else view.activated();
    }

    component Hover: NumberAnimation {
        duration: view.reduceMotion ? 0 : Motion.hover.duration
        easing.type: Motion.easingType(Motion.hover)
        easing.bezierCurve: Motion.bezier(Motion.hover)
    }

    // --- bubble layer -------------------------------------------------------
    Loader {
        active: view.slotLayer === "bubble"
        anchors.fill: parent
        sourceComponent: Item {
            BloomGlass {
                objectName: "slotGlass"
                anchors.centerIn: parent
                diameter: view.bubble
                tint: view.look.tint
                pose: view.shared
                grow: growth
                property real growth: view.look.grow
                Behavior on growth { Hover {} }
                BubbleFaceContent {
                    anchors.centerIn: parent
                    slot: view.slot
                    label: view.label
                    diameter: view.bubble
                    speaks: false
                }
            }
            MouseArea {
                objectName: "slotHitArea"
                anchors.fill: parent
                hoverEnabled: true
                containmentMask: CircleMask { diameter: view.look.hitDiameter; side: view.cell }
                onEntered: view.pointerEntered()
                onExited: view.pointerExited()
                onClicked: view.activated()
            }
        }
    }

    // --- name layer ----------------------------------------------------------
    Loader {
        active: view.slotLayer === "name" && view.look.pill !== undefined
        // Its top 5 points under the disc's lower edge.
        y: (view.bubble + view.cell) / 2 + 5
        width: view.cell
        sourceComponent: Item {
            readonly property var grown: Bubbles.grow(0.5, 0, view.bubble / 2 + 5, view.shared)
            width: view.cell
            height: pill.height
            NamePill {
                id: pill
                objectName: "slotPill"
                x: (view.cell - width) / 2 + parent.grown.x
                y: parent.grown.y
                opacity: parent.grown.opacity
                transform: Scale {
                    origin.x: pill.width / 2
                    origin.y: 0
                    xScale: pill.parent.grown.scale
                    yScale: pill.parent.grown.scale
                }
                text: view.look.pill.title
                font: view.look.pill.font
                lines: view.look.pill.lines
                minimumScale: view.look.pill.minimumScale
                Accessible.ignored: true
                roomLeft: view.room ? view.room.left : -43
                roomRight: view.room ? view.room.right : 43
            }
        }
    }

    // --- badge layer ---------------------------------------------------------
    Loader {
        active: view.slotLayer === "badge"
        anchors.centerIn: parent
        width: view.bubble
        height: view.bubble
        sourceComponent: Item {
            id: badges
            readonly property var b: view.look.badges
            readonly property var grown: Bubbles.grow(0.5, 0.5, 0, view.shared)
            property real hoverScale: b.scale
            Behavior on hoverScale { Hover {} }
            width: view.bubble
            height: view.bubble
            x: grown.x
            y: grown.y
            opacity: grown.opacity
            scale: grown.scale * hoverScale

            Rectangle {
                objectName: "typeBadge"
                visible: badges.b.typeSymbol !== ""
                width: 18
                height: 18
                radius: 9
                x: badges.width - width + view.look.typeOffset
                y: badges.height - height + view.look.typeOffset
                color: "#1B1B1B"
                border.width: 1
                border.color: badges.b.rim
                antialiasing: true
                Symbol {
                    anchors.centerIn: parent
                    name: badges.b.typeSymbol
                    size: 11
                    color: "#EDEDED"
                }
            }
            MissingBadge {
                objectName: "missingBadge"
                visible: badges.b.missing
                size: 16
                Accessible.ignored: true
                x: badges.width - width + 2
                y: -2
            }
            Rectangle {
                objectName: "keyBadge"
                visible: badges.b.key !== ""
                width: 14
                height: 14
                radius: 7
                x: -2
                y: -2
                color: Qt.rgba(18 / 255, 18 / 255, 18 / 255, 0.85)
                antialiasing: true
                Text {
                    anchors.centerIn: parent
                    text: badges.b.key
                    color: "#5E5E5E"
                    font.family: "monospace"
                    font.pointSize: 9
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }
            }
        }
    }
}
