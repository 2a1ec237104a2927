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

    readonly property bool searching: panel.searching
    readonly property bool motion: !Theme.reduceMotion
    readonly property int appear: motion ? Motion.appear.duration : 0

    // The search field takes the keys at each showing, and again on the next
    // turn of the loop once the panel's own focus settled.
    function focusField() {
        field.forceActiveFocus();
        Qt.callLater(() => field.forceActiveFocus());
    }
    // Each showing: the field takes the keys, and a swap still under way ends.
    readonly property int shownAt: panel.shownAt
    onShownAtChanged: {
        rings.settle();
        focusField();
        ringChip.forgetHover();
        hub.forgetHover();
    }
    Connections {
        target: root.panel
        function onChanged() {
            if (field.text !== root.panel.query) field.text = root.panel.query;
        }
    }
    Component.onCompleted: focusField()

    // The wheel's appear animation (none under reduce motion): a critically
    // damped spring.
    component Appear: NumberAnimation {
        duration: root.appear
        easing.type: Motion.easingType(Motion.appear)
        easing.bezierCurve: Motion.bezier(Motion.appear)
    }

    // One ring of bubbles: the slot views of one page or sub-wheel in three
    // layers (bubbles, then names, then badges), each bubble's layers
    // sharing one bloom pose. A ring that leaves keeps the bubbles it had
    // and takes no pointer.
    component Ring: Item {
        id: ring
        // Given by the holder: the panel's bubbles while this ring shows.
        property var bubbles: []
        property bool live: true
        readonly property int n: Math.max(bubbles.length, 1)
        width: root.base
        height: root.base
        enabled: live

        property var poses: []
        function setPose(i, pose) {
            const next = poses.slice();
            next[i] = pose;
            poses = next;
        }
        function place(i) {
            const angle = 2 * Math.PI * i / n - Math.PI / 2;
            return Qt.point(root.centre + 172 * Math.cos(angle) - 48, root.centre + 172 * Math.sin(angle) - 48);
        }
        readonly property var rooms: {
            if (Bubbles.revision < 0) return [];  // read as a value, so the rooms follow each change
            const flags = [];
            for (const b of bubbles)
                flags.push({key: b.key !== "", type: b.type, missing: b.missing});
            return Bubbles.nameRooms(flags, root.panel.fullNames);
        }

        // Sets up its slide and fade by the numbers the panel gives, in the
        // named pace; start() runs it, settle() ends it at once.
        function move(fromX, toX, fromOpacity, toOpacity, pace, thenGo) {
            const token = Motion[pace];
            x = fromX;
            opacity = fromOpacity;
            slide.to = toX;
            fade.to = toOpacity;
            for (const a of [slide, fade]) {
                a.duration = token.duration;
                a.easing.type = Motion.easingType(token);
                a.easing.bezierCurve = Motion.bezier(token);
            }
            leaves = thenGo;
            waiting = true;
        }
        function start() {
            if (!waiting) return;
            waiting = false;
            swap.restart();
        }
        function settle() {
            start();
            swap.complete();
        }
        property bool leaves: false
        property bool waiting: false
        ParallelAnimation {
            id: swap
            objectName: "swap"
            NumberAnimation { id: slide; target: ring; property: "x" }
            NumberAnimation { id: fade; target: ring; property: "opacity" }
            onFinished: if (ring.leaves) {
                ring.parent = null;
                ring.destroy();
            }
        }
        // A ring that goes with the panel mid-swap leaves no animation behind.
        Component.onDestruction: swap.stop()

        Repeater {
            model: ring.bubbles.length
            Item {
                id: holder
                required property int index
                BloomClock {
                    shownAt: root.panel.shownAt
                    beat: "bubble"
                    index: holder.index
                    count: ring.n
                    reduceMotion: Theme.reduceMotion
                    onFrameChanged: ring.setPose(holder.index, pose)
                    Component.onCompleted: ring.setPose(holder.index, pose)
                }
            }
        }
        Repeater {
            objectName: "bubbles"
            model: ring.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: ring.place(index).x
                y: ring.place(index).y
                slot: modelData.slot
                label: modelData.label
                hovered: ring.live && index === root.panel.hovered
                pose: ring.poses[index]
                onPointerEntered: root.panel.hover(index, true)
                onPointerExited: root.panel.hover(index, false)
                onActivated: root.panel.activate(index)
                pressApart: true
                onAccessibilityPressed: root.panel.press(index)
                emptyHint: root.panel.emptyHint
                Accessible.ignored: !ring.live
            }
        }
        Repeater {
            model: ring.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: ring.place(index).x
                y: ring.place(index).y
                slotLayer: "name"
                slot: modelData.slot
                label: modelData.label
                room: ring.rooms[index]
                pose: ring.poses[index]
            }
        }
        Repeater {
            model: ring.bubbles
            SlotView {
                required property var modelData
                required property int index
                x: ring.place(index).x
                y: ring.place(index).y
                slotLayer: "badge"
                slot: modelData.slot
                label: modelData.label
                keyLabel: modelData.key
                hovered: ring.live && index === root.panel.hovered
                pose: ring.poses[index]
            }
        }
    }
    Component {
        id: ringMaker
        Ring {}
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

        // The ring, gone while searching: shrinks to 92 % as it fades. Another
        // page or sub-wheel's ring replaces it, sliding by the page's
        // direction or fading, as the panel's `ringReplaced` says.
        Item {
            id: rings
            objectName: "ring"
            anchors.fill: parent
            opacity: root.searching ? 0 : 1
            scale: root.searching ? 0.92 : 1
            visible: opacity > 0
            Behavior on opacity { Appear {} }
            Behavior on scale { Appear {} }

            property Item current: null
            // Rings whose swap waits for the new ring's first frame.
            property var waiting: []
            function replace(animated, enterX, leaveX, pace) {
                settle();
                const old = current;
                current = ringMaker.createObject(rings, {bubbles: root.panel.bubbles});
                if (!old) return;
                // The leaving ring keeps what it showed.
                old.live = false;
                if (!animated) {
                    // Out of the scene at once; the object goes a moment later.
                    old.parent = null;
                    old.destroy();
                    return;
                }
                // The new ring's first frame (its glass and shadows made) can
                // take longer than the swap itself on a slow renderer: it is
                // drawn once all but transparent, and the swap starts after.
                current.move(enterX, 0, 0.004, 1, pace, false);
                old.move(old.x, leaveX, old.opacity, 0, pace, true);
                waiting = [current, old];
            }
            function start() {
                for (const ring of waiting) ring.start();
                waiting = [];
            }
            // Ends every swap at once (a new showing, another swap).
            function settle() {
                // A copy: a leaving ring takes itself out as it ends.
                const all = [];
                for (let i = 0; i < children.length; ++i) all.push(children[i]);
                for (const ring of all) if (ring.settle) ring.settle();
                waiting = [];
            }
            Component.onCompleted: current = ringMaker.createObject(rings, {bubbles: root.panel.bubbles})
            Connections {
                target: root.panel
                function onRingReplaced(animated, enterX, leaveX, pace) {
                    rings.replace(animated, enterX, leaveX, pace);
                }
                // The same ring's bubbles changed (an edit, the library).
                function onBubblesChanged() {
                    rings.current.bubbles = root.panel.bubbles;
                }
            }
            Connections {
                target: root.Window.window
                function onFrameSwapped() {
                    if (rings.waiting.length) rings.start();
                }
            }
        }

        PlacementChip {
            id: ringChip
            objectName: "placementChip"
            model: root.panel.chip
            x: root.centre - width / 2
            y: root.centre + 104 - height / 2
            opacity: root.searching ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { Appear {} }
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
            // The field takes the keys all along, but its caret shows only
            // once there is a search to edit: the hub at rest shows none.
            cursorDelegate: Rectangle {
                id: caret
                objectName: "searchCaret"
                width: 2
                color: "#EDEDED"
                visible: root.searching && field.activeFocus && field.selectionStart === field.selectionEnd
                Timer {
                    running: caret.visible && Qt.styleHints.cursorFlashTime > 0
                    repeat: true
                    interval: Qt.styleHints.cursorFlashTime / 2
                    onTriggered: caret.opacity = caret.opacity > 0 ? 0 : 1
                    onRunningChanged: caret.opacity = 1
                }
                Connections {
                    target: field
                    function onCursorPositionChanged() { caret.opacity = 1; }
                }
            }
            BloomClock {
                id: fieldBloom
                shownAt: root.panel.shownAt
                beat: "late"
                reduceMotion: Theme.reduceMotion
            }
            opacity: fieldBloom.opacity
            Behavior on y { Appear {} }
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
