// The floating wheel's whole content, drawn at 534 points and scaled to the
// panel, back to front: the ring of slot views of the shown page or
// sub-wheel (bubbles, then their names and badges on top), the hub with the
// placement chip below it, the page dots, and the search field, always there.
// Typing turns the hub into the search panel and takes the ring away.
import QtQuick
import QuorvelleZuvir

Item {
    id: root
    // The panel's view model (ZuvirController's panel).
    required property var panel
    readonly property real base: 534
    readonly property real centre: base / 2
    readonly property int n: Math.max(panel.bubbles.length, 1)

    readonly property bool searching: panel.searching
    readonly property bool motion: !Theme.reduceMotion
    readonly property int appear: motion ? Motion.appear.duration : 0

    // The search field takes the keys at each showing, and again on the next
    // turn of the loop once the panel's own focus settled.
    function focusField() {
        field.forceActiveFocus();
        Qt.callLater(() => field.forceActiveFocus());
    }
    Connections {
        target: root.panel
        function onShownAtChanged() { root.focusField(); }
        function onChanged() {
            if (field.text !== root.panel.query) field.text = root.panel.query;
        }
    }
    Component.onCompleted: focusField()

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

        // The ring, gone while searching: shrinks to 92 % as it fades.
        Item {
            id: ring
            objectName: "ring"
            anchors.fill: parent
            opacity: root.searching ? 0 : 1
            scale: root.searching ? 0.92 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: root.appear; easing.type: Easing.OutCubic } }
            Behavior on scale { NumberAnimation { duration: root.appear; easing.type: Easing.OutCubic } }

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
                pressApart: true
                onAccessibilityPressed: root.panel.press(index)
                emptyHint: root.panel.emptyHint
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
        }

        PlacementChip {
            objectName: "placementChip"
            model: root.panel.chip
            x: root.centre - width / 2
            y: root.centre + 104 - height / 2
            opacity: root.searching ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: root.appear } }
        }

        ZuvirHub {
            id: hub
            objectName: "hub"
            panel: root.panel
            x: root.centre - width / 2
            y: root.centre - height / 2
            BloomClock {
                id: hubBloom
                shownAt: root.panel.shownAt
                beat: "hub"
                reduceMotion: Theme.reduceMotion
            }
            scale: hubBloom.scale
            Behavior on width { NumberAnimation { duration: root.appear; easing.type: Easing.OutCubic } }
            Behavior on height { NumberAnimation { duration: root.appear; easing.type: Easing.OutCubic } }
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
            // Gone at once when searching starts; back 0.18 s after the ring.
            property real shown: root.searching ? 0 : 1
            Behavior on shown {
                enabled: !root.searching && root.motion
                SequentialAnimation {
                    PauseAnimation { duration: 180 }
                    NumberAnimation { duration: root.appear }
                }
            }
            opacity: shown * late.opacity
            scale: late.scale
            enabled: !root.searching
            Accessible.ignored: root.searching
        }

        // Always there: the keys of the search go to it.
        TextInput {
            id: field
            objectName: "searchField"
            width: root.searching ? 250 : 132 - 30
            x: root.centre - width / 2
            y: root.centre + (root.searching ? -197 : 30) - height / 2
            font: Theme.font("title3")
            color: "#EDEDED"
            selectionColor: "#6E7BFF"
            horizontalAlignment: TextInput.AlignHCenter
            clip: true
            BloomClock {
                id: fieldBloom
                shownAt: root.panel.shownAt
                beat: "late"
                reduceMotion: Theme.reduceMotion
            }
            opacity: fieldBloom.opacity
            Behavior on y { NumberAnimation { duration: root.appear; easing.type: Easing.OutCubic } }
            Accessible.role: Accessible.EditableText
            Accessible.name: "Search everything"
            onTextEdited: root.panel.query = text
            Keys.onReturnPressed: root.panel.fireSelection()
            Keys.onEnterPressed: root.panel.fireSelection()
            Keys.onDownPressed: root.panel.move(1)
            Keys.onUpPressed: root.panel.move(-1)
            Keys.onEscapePressed: root.panel.escape()
        }
    }
}
