// Bubble faces on 58-point glass (symbols, emoji, monogram, folder, one-
// and three-word names, a word too wide, a 40-character text), beside a
// ring of twelve with its name pills in their rooms.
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

    readonly property string drums: "folder:D1D8F2A4-0000-4000-8000-000000000001"
    readonly property var faces: [
        {slot: "", label: "", caption: "Empty"},
        {slot: "smart:recents", label: "", caption: "Recents"},
        {slot: "smart:goTos", label: "emoji:\u{1F3B8}", caption: "Go-Tos"},
        {slot: "item:device/Guitar", label: "", caption: "Emoji"},
        {slot: "item:device/Warm", label: "", caption: "Monogram"},
        {slot: "item:device/Pad", label: "", caption: "One word"},
        {slot: "item:device/Lead", label: "", caption: "Three words"},
        {slot: "item:device/Long", label: "", caption: "Too wide"},
        {slot: "item:device/Text", label: "", caption: "40 characters"},
        {slot: "item:device/Warm", label: "text:Sub Bass Layer", caption: "Own text"},
        {slot: "item:device/Pad", label: "emoji:\u{1F941}", caption: "Own emoji"},
        {slot: drums, label: "", caption: "Folder"},
        {slot: "item:device/Warm", label: "text:Compressor", caption: "Smart Fill"},
        {slot: "item:device/Warm", label: "text:Bus Compressor", caption: "Smart Fill"},
        {slot: "item:device/Warm", label: "text:Transient Shaper", caption: "Smart Fill"},
    ]
    // The ring: the fixture page's slots.
    readonly property var ring: ["item:device/Warm", "item:device/Pad", "item:device/Lead", drums,
        "item:device/Guitar", "", "smart:recents", "item:device/Gone", "item:plugin/Reverb", "item:plugin/Comp",
        "smart:goTos", "item:device/Delay"]
    readonly property var rooms: {
        const slots = [];
        for (let i = 0; i < ring.length; ++i)
            slots.push({key: true, type: ring[i].startsWith("item:"), missing: ring[i] === "item:device/Gone"});
        return Bubbles.nameRooms(slots, true);
    }

    component Caption: Text {
        color: "#EBEBF0"
        style: Text.Outline
        styleColor: "black"
        font: Theme.font("caption")
        horizontalAlignment: Text.AlignHCenter
    }

    Grid {
        x: 24
        y: 40
        columns: 3
        columnSpacing: 26
        rowSpacing: 18
        Repeater {
            model: scene.faces
            Column {
                spacing: 4
                FallbackGlass {
                    width: 58
                    height: 58
                    shape: "circle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    tint: modelData.slot === "" ? undefined : Qt.rgba(110 / 255, 123 / 255, 1, 0.22)
                    BubbleFaceContent {
                        anchors.centerIn: parent
                        slot: modelData.slot
                        label: modelData.label
                        diameter: 58
                    }
                }
                Caption { text: modelData.caption; width: 80 }
            }
        }
    }

    Item {
        id: wheel
        x: 620
        y: 330
        Repeater {
            model: scene.ring
            Item {
                readonly property real angle: 2 * Math.PI * index / scene.ring.length - Math.PI / 2
                readonly property var room: scene.rooms[index]
                x: 172 * Math.cos(angle)
                y: 172 * Math.sin(angle)
                FallbackGlass {
                    x: -29
                    y: -29
                    width: 58
                    height: 58
                    shape: "circle"
                    tint: modelData === "" ? undefined : Qt.rgba(110 / 255, 123 / 255, 1, 0.22)
                    BubbleFaceContent { anchors.centerIn: parent; slot: modelData; diameter: 58 }
                }
                NamePill {
                    x: -width / 2
                    y: 29 + 5
                    visible: modelData !== ""
                    text: Bubbles.title(modelData)
                    lines: room.lines
                    roomLeft: room.left
                    roomRight: room.right
                }
            }
        }
    }
}
