// The search panel's middle: the rows of the current results with the
// highlighted one, "No matches" or "Type a name or a number", or nothing
// while the first search after typing runs. The wheel state keeps all of it.
import QtQuick
import QuorvelleZuvir

Item {
    id: list
    // The panel's view model: results, selected, listMode, emptyText, select(), fire().
    required property var state
    property color accent: "#6E7BFF"
    signal fire(int index)

    // The panel opens centred on the pointer, and new rows appear under it as
    // the producer types; the panel itself moves and grows under a resting
    // pointer as it opens. A row under a resting pointer is not a row pointed
    // at, so the pointer's place on the screen is what counts, never where
    // it lies in the panel: the keyboard's choice stands until the pointer
    // really moves from where it was when the panel opened (or when the
    // rows last changed); then hover picks.
    readonly property real moveBeforeHover: 4
    property point restingAt: Qt.point(NaN, NaN)
    property point lastSeen: Qt.point(NaN, NaN)
    property bool pointerMoved: false
    function startResting(at) {
        pointerMoved = false;
        restingAt = at;
        lastSeen = at;
    }
    // Each opening of the panel, with where the pointer was (the panel's view
    // model says; a stand-in without them starts from the first hover).
    readonly property int shownAt: list.state.shownAt !== undefined ? list.state.shownAt : 0
    function opened() {
        const at = list.state.openedAt;
        if (at !== undefined)
            startResting(Qt.point(at.x, at.y));
    }
    onShownAtChanged: opened()
    Component.onCompleted: opened()
    function pointed(index, at) {
        const screen = typeof list.state.pointer === "function" ? list.state.pointer() : list.mapToGlobal(at.x, at.y);
        lastSeen = Qt.point(screen.x, screen.y);
        if (!pointerMoved) {
            if (isNaN(restingAt.x)) {
                restingAt = lastSeen;
                return;
            }
            if (Math.abs(screen.x - restingAt.x) < moveBeforeHover && Math.abs(screen.y - restingAt.y) < moveBeforeHover)
                return;
            pointerMoved = true;
        }
        list.state.select(index);
    }

    Column {
        objectName: "resultRows"
        visible: list.state.listMode === "rows"
        clip: true
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2
        Repeater {
            model: list.state.listMode === "rows" ? list.state.results : []
            onModelChanged: list.startResting(list.lastSeen)
            ResultRow {
                id: resultRow
                required property var modelData
                required property int index
                width: parent.width
                item: modelData
                selected: index === list.state.selected
                accent: list.accent
                onPointed: at => list.pointed(index, resultRow.mapToItem(list, at))
                onClicked: list.fire(index)
            }
        }
    }
    Column {
        objectName: "emptyResults"
        visible: list.state.listMode === "empty"
        anchors.centerIn: parent
        width: parent.width
        spacing: 6
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "magnifyingglass"
            size: 22
            color: "#5E5E5E"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: list.state.emptyText
            font: Theme.font("callout")
            color: "#8A8A8A"
        }
    }
}
