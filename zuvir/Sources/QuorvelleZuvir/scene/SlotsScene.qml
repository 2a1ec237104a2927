// Two rings of eight slot views with number-key badges: on the left at rest
// after the bloom with the third bubble hovered (an item, an empty slot, a
// missing item, a folder, a smart wheel, an emoji, a name face, a plug-in);
// on the right the same ring 0.09 s into its bloom.
import QtQuick
import QtQuick.Window
import QuorvelleZuvir

Window {
    id: scene
    x: 20
    y: 20
    width: 960
    height: 680
    visible: true
    color: "transparent"
    flags: Qt.FramelessWindowHint

    readonly property var slots: ["item:device/Warm", "", "item:device/Gone",
        "folder:D1D8F2A4-0000-4000-8000-000000000001", "smart:recents", "item:device/Guitar", "item:device/Pad",
        "item:plugin/Reverb"]
    readonly property var keys: ["1", "2", "3", "4", "5", "6", "7", "8"]

    component Ring: Item {
        id: ring
        property real time: -1
        property int hovered: -1
        readonly property int n: scene.slots.length
        readonly property var rooms: {
            Bubbles.revision;
            const flags = [];
            for (let i = 0; i < n; ++i)
                flags.push({key: true, type: scene.slots[i].startsWith("item:"),
                            missing: scene.slots[i] === "item:device/Gone"});
            return Bubbles.nameRooms(flags, true);
        }
        // One pose per bubble, shared by its three layers.
        property var poses: []
        function setPose(i, pose) {
            const next = poses.slice();
            next[i] = pose;
            poses = next;
        }
        function place(i) {
            const angle = 2 * Math.PI * i / n - Math.PI / 2;
            return Qt.point(172 * Math.cos(angle) - 48, 172 * Math.sin(angle) - 48);
        }

        Repeater {
            model: ring.n
            Item {
                BloomClock {
                    shownAt: 1
                    beat: "bubble"
                    index: modelData
                    count: ring.n
                    time: ring.time
                    onFrameChanged: ring.setPose(modelData, pose)
                    Component.onCompleted: ring.setPose(modelData, pose)
                }
            }
        }
        Repeater {
            model: ring.n
            SlotView {
                x: ring.place(index).x
                y: ring.place(index).y
                slot: scene.slots[index]
                index: modelData
                hovered: index === ring.hovered
                pose: ring.poses[index]
            }
        }
        Repeater {
            model: ring.n
            SlotView {
                x: ring.place(index).x
                y: ring.place(index).y
                slotLayer: "name"
                slot: scene.slots[index]
                index: modelData
                room: ring.rooms[index]
                pose: ring.poses[index]
            }
        }
        Repeater {
            model: ring.n
            SlotView {
                x: ring.place(index).x
                y: ring.place(index).y
                slotLayer: "badge"
                slot: scene.slots[index]
                index: modelData
                keyLabel: scene.keys[index]
                hovered: index === ring.hovered
                pose: ring.poses[index]
            }
        }
    }

    Ring { x: 240; y: 320; time: 5; hovered: 2 }
    Ring { x: 720; y: 320; time: 0.09 }
}
