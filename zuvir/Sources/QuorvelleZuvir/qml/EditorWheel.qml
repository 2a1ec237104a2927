// The editor's wheel: a 550-point square (the "editorZuvir" space) scaled
// down to fit its view, never up, holding the ring line, the hub and the
// bubbles. It reads the context object `editor` and reports clicks, reorder
// drags, drops of library items and the bubble menu back to it. The ring of
// bubbles and the hub's name belong to one wheel (`editor.key`): another
// wheel replaces them with a flip or a fade instead of moving bubbles about.
import QtQuick
import Qt5Compat.GraphicalEffects
import QuorvelleZuvir

Item {
    id: root
    readonly property real side: 550
    readonly property real radius: 178
    readonly property real cell: 100
    readonly property real bubble: 60
    readonly property real hub: 124
    property var ring: null
    property var hubName: null

    Rectangle {
        anchors.fill: parent
        color: "#121212"
    }

    Item {
        id: wheelSpace
        objectName: "editorZuvir"
        width: root.side
        height: root.side
        anchors.centerIn: parent
        scale: Math.min(1, Math.min(root.width, root.height) / root.side)

        Rectangle {
            objectName: "editorRingLine"
            anchors.centerIn: parent
            width: 2 * root.radius
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: "#2C2C2C"
            antialiasing: true
        }

        Rectangle {
            id: hub
            objectName: "editorHub"
            anchors.centerIn: parent
            width: root.hub
            height: root.hub
            radius: width / 2
            color: "#1B1B1B"
            border.width: 1
            border.color: "#2C2C2C"
            antialiasing: true
            Accessible.ignored: true
            Symbol {
                id: hubSymbol
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 2 - height - 2
                name: editor.folderZuvir ? "folder" : "magnifyingglass"
                size: 20
                color: "#5E5E5E"
            }
            Item {
                id: nameStage
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 2 + 2
                width: parent.width - 16
                height: 18
            }
        }

        Item {
            id: stage
            anchors.fill: parent
        }
    }

    // Arrives from `direction` × `shift` (0: fades in place) and leaves the
    // other way; the leaving copy goes away when it has faded.
    component Swap: Item {
        id: swapper
        property string key: ""
        property bool leaving: false
        property real shiftX: 0
        property real shiftY: 0
        property real offsetX: 0
        property real offsetY: 0
        opacity: 0
        transform: Translate { x: swapper.offsetX; y: swapper.offsetY }
        function arrive(direction, motion) {
            offsetX = direction * shiftX;
            offsetY = direction * shiftY;
            opacity = 0;
            go(0, 0, 1, motion, false);
        }
        function leave(direction, motion) {
            leaving = true;
            go(-direction * shiftX, -direction * shiftY, 0, motion, true);
        }
        function go(x, y, o, motion, thenDestroy) {
            moving.stop();
            toX.to = x;
            toY.to = y;
            toO.to = o;
            for (const a of [toX, toY, toO]) {
                a.duration = motion.duration;
                a.easing.type = Motion.easingType(motion);
                a.easing.bezierCurve = Motion.bezier(motion);
            }
            moving.thenDestroy = thenDestroy;
            moving.start();
        }
        ParallelAnimation {
            id: moving
            property bool thenDestroy: false
            NumberAnimation { id: toX; target: swapper; property: "offsetX" }
            NumberAnimation { id: toY; target: swapper; property: "offsetY" }
            NumberAnimation { id: toO; target: swapper; property: "opacity" }
            onFinished: if (thenDestroy) swapper.destroy()
        }
    }

    Component {
        id: hubNameComponent
        Swap {
            anchors.fill: parent
            shiftY: 10
            property string text: ""
            Text {
                anchors.fill: parent
                text: parent.text
                font: Theme.font("callout")
                color: "#5E5E5E"
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.ignored: true
            }
        }
    }

    Component {
        id: ringComponent
        Swap {
            id: ringView
            anchors.fill: parent
            shiftX: 64
            // The bubbles as the editor last gave them to this wheel.
            property var bubbles: ({})
            ListModel { id: bubbleKeys }

            function sync() {
                bubbles = editor.bubbles;
                const wanted = editor.order;
                for (let i = bubbleKeys.count - 1; i >= 0; --i)
                    if (wanted.indexOf(bubbleKeys.get(i).bubbleKey) < 0) bubbleKeys.remove(i);
                for (const k of wanted) {
                    let found = false;
                    for (let i = 0; i < bubbleKeys.count && !found; ++i) found = bubbleKeys.get(i).bubbleKey === k;
                    if (!found) bubbleKeys.append({bubbleKey: k});
                }
            }

            Repeater {
                model: bubbleKeys
                delegate: Item {
                    id: cellView
                    required property string bubbleKey
                    readonly property var b: ringView.bubbles[bubbleKey] !== undefined
                                             ? ringView.bubbles[bubbleKey] : cellView.last
                    property var last: ({home: -1, id: "", slot: "", label: "", number: 1, selected: false,
                                         targeted: false, lifted: false, x: 0, y: 0, look: ({})})
                    // Only a live bubble is remembered: writing back the remembered
                    // one would wake this binding again (a loop on "b").
                    onBChanged: if (ringView.bubbles[bubbleKey] !== undefined) last = b
                    readonly property bool lifted: b.lifted && !ringView.leaving
                    readonly property var motion: editor.moveMotion
                    objectName: "editorBubble" + b.number
                    width: root.cell
                    height: root.cell
                    z: lifted ? 10 : 0
                    x: (lifted ? editor.pointerX : b.x) + root.side / 2 - root.cell / 2
                    y: (lifted ? editor.pointerY : b.y) + root.side / 2 - root.cell / 2
                    Behavior on x {
                        enabled: !cellView.lifted
                        NumberAnimation {
                            duration: cellView.motion.duration
                            easing.type: Motion.easingType(cellView.motion)
                            easing.bezierCurve: Motion.bezier(cellView.motion)
                        }
                    }
                    Behavior on y {
                        enabled: !cellView.lifted
                        NumberAnimation {
                            duration: cellView.motion.duration
                            easing.type: Motion.easingType(cellView.motion)
                            easing.bezierCurve: Motion.bezier(cellView.motion)
                        }
                    }

                    EditorSlot {
                        id: slotView
                        anchors.fill: parent
                        slot: cellView.b.slot
                        label: cellView.b.label
                        number: cellView.b.number
                        selected: cellView.b.selected
                        targeted: cellView.b.targeted
                        lifted: cellView.lifted
                        look: cellView.b.look
                        accent: editor.accent
                        reduceMotion: editor.reduceMotion
                        scale: cellView.lifted && !editor.reduceMotion ? 1.12 : 1
                        layer.enabled: cellView.lifted
                        layer.effect: DropShadow {
                            color: Qt.rgba(0, 0, 0, 0.45)
                            radius: 12
                            samples: 25
                            horizontalOffset: 0
                            verticalOffset: 6
                            transparentBorder: true
                        }
                        Accessible.onPressAction: editor.click(cellView.b.home)
                        Accessible.onIncreaseAction: editor.step(cellView.b.home, 1)
                        Accessible.onDecreaseAction: editor.step(cellView.b.home, -1)
                    }

                    // Click selects; a press moved 4 points reorders.
                    MouseArea {
                        id: press
                        anchors.fill: parent
                        enabled: !ringView.leaving
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        preventStealing: true
                        property point start
                        onPressed: (mouse) => {
                            if (mouse.button === Qt.RightButton) {
                                // Not taken: the area holds no press while
                                // the menu (opened once this press is over)
                                // takes the pointer, so the next one counts.
                                mouse.accepted = false;
                                editor.contextMenu(cellView.b.home);
                                return;
                            }
                            start = mapToItem(wheelSpace, mouse.x, mouse.y);
                        }
                        onPositionChanged: (mouse) => {
                            if (!(mouse.buttons & Qt.LeftButton)) return;
                            const p = mapToItem(wheelSpace, mouse.x, mouse.y);
                            editor.dragMoved(cellView.b.home, start.x, start.y, p.x, p.y);
                        }
                        onReleased: (mouse) => {
                            if (mouse.button !== Qt.LeftButton) return;
                            if (editor.dragging) editor.dragEnded();
                            else editor.click(cellView.b.home);
                        }
                        onCanceled: editor.dragCancelled()
                    }

                    // Library items dropped on the bubble.
                    DropArea {
                        anchors.fill: parent
                        enabled: !ringView.leaving
                        onEntered: (drag) => {
                            if (!drag.hasText) { drag.accepted = false; return; }
                            editor.dropEntered(cellView.b.id);
                        }
                        onExited: editor.dropExited(cellView.b.id)
                        onDropped: (drop) => {
                            if (drop.hasText && editor.drop(cellView.b.home, drop.text)) drop.accept(Qt.CopyAction);
                            else drop.accepted = false;
                        }
                    }
                }
            }
        }
    }

    function show() {
        if (ring && ring.key === editor.key) {
            ring.sync();
            hubName.text = editor.hubName;
            return;
        }
        const first = ring === null;
        const motion = editor.swap;
        const direction = first ? 0 : motion.direction;
        if (ring) ring.leave(direction, motion);
        if (hubName) hubName.leave(direction, motion);
        ring = ringComponent.createObject(stage, {key: editor.key});
        hubName = hubNameComponent.createObject(nameStage, {key: editor.key});
        ring.sync();
        hubName.text = editor.hubName;
        if (first) {
            // The first wheel is simply there.
            ring.opacity = 1;
            hubName.opacity = 1;
        } else {
            ring.arrive(direction, motion);
            hubName.arrive(direction, motion);
        }
    }

    Connections {
        target: editor
        function onChanged() { root.show(); }
    }
    Component.onCompleted: show()
}
