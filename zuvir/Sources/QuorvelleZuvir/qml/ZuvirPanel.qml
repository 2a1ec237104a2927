// The floating wheel's content until the full wheel view takes its place:
// the ring of slot views of the shown page or sub-wheel (bubbles, then their
// names and badges on top), the placement chip below the centre and the page
// dots, drawn at 534 points and scaled to the panel. Escape steps back.
import QtQuick
import QuorvelleZuvir

Item {
    id: root
    // The panel's view model (ZuvirController's panel).
    required property var panel
    readonly property real base: 534
    readonly property real centre: base / 2
    readonly property int n: Math.max(panel.bubbles.length, 1)

    focus: true
    Keys.onEscapePressed: panel.escape()

    // One pose per bubble, shared by its three layers.
    property var poses: []
    function setPose(i, pose) {
        const next = poses.slice();
        next[i] = pose;
        poses = next;
    }
    function place(i) {
        const angle = 2 * Math.PI * i / n - Math.PI / 2;
        return Qt.point(centre + 172 * Math.cos(angle) - 48, centre + 172 * Math.sin(angle) - 48);
    }
    readonly property var rooms: {
        Bubbles.revision;
        const flags = [];
        for (const b of panel.bubbles)
            flags.push({key: b.key !== "", type: b.type, missing: b.missing});
        return Bubbles.nameRooms(flags, panel.fullNames);
    }

    Item {
        id: wheel
        objectName: "wheel"
        width: root.base
        height: root.base
        transformOrigin: Item.TopLeft
        scale: root.width / root.base

        BloomClock {
            id: whole
            shownAt: root.panel.shownAt
            beat: "whole"
            reduceMotion: Theme.reduceMotion
        }
        opacity: whole.opacity

        Repeater {
            model: root.panel.bubbles.length
            Item {
                id: holder
                required property int index
                BloomClock {
                    shownAt: root.panel.shownAt
                    beat: "bubble"
                    index: holder.index
                    count: root.n
                    reduceMotion: Theme.reduceMotion
                    onFrameChanged: root.setPose(holder.index, pose)
                    Component.onCompleted: root.setPose(holder.index, pose)
                }
            }
        }
        Repeater {
            objectName: "bubbles"
            model: root.panel.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: root.place(index).x
                y: root.place(index).y
                slot: modelData.slot
                label: modelData.label
                hovered: index === root.panel.hovered
                pose: root.poses[index]
                onPointerEntered: root.panel.hover(index, true)
                onPointerExited: root.panel.hover(index, false)
                onActivated: root.panel.activate(index)
            }
        }
        Repeater {
            model: root.panel.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: root.place(index).x
                y: root.place(index).y
                slotLayer: "name"
                slot: modelData.slot
                label: modelData.label
                room: root.rooms[index]
                pose: root.poses[index]
            }
        }
        Repeater {
            model: root.panel.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: root.place(index).x
                y: root.place(index).y
                slotLayer: "badge"
                slot: modelData.slot
                label: modelData.label
                keyLabel: modelData.key
                hovered: index === root.panel.hovered
                pose: root.poses[index]
            }
        }

        PlacementChip {
            objectName: "placementChip"
            model: root.panel.chip
            x: root.centre - width / 2
            y: root.centre + 104 - height / 2
            visible: !root.panel.searching
        }

        PageDots {
            objectName: "pageDots"
            controller: root.panel
            x: root.centre - width / 2
            y: root.centre + 80 - height / 2
            visible: !root.panel.subOpen
            BloomClock {
                id: late
                shownAt: root.panel.shownAt
                beat: "late"
                reduceMotion: Theme.reduceMotion
            }
            opacity: root.panel.searching ? 0 : late.opacity
            scale: late.scale
            enabled: !root.panel.searching
        }
    }
}
