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
    // the producer types: a row under a resting pointer is not a row pointed
    // at. The keyboard's choice stands until the pointer really moves; then
    // hover picks. Both start over with each new set of rows.
    readonly property real moveBeforeHover: 4
    property point restingAt: Qt.point(NaN, NaN)
    property bool pointerMoved: false
    function pointed(index, at) {
        if (!pointerMoved) {
            if (isNaN(restingAt.x)) {
                restingAt = at;
                return;
            }
            if (Math.abs(at.x - restingAt.x) < moveBeforeHover && Math.abs(at.y - restingAt.y) < moveBeforeHover)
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
            onModelChanged: {
                list.pointerMoved = false;
                list.restingAt = Qt.point(NaN, NaN);
            }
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
