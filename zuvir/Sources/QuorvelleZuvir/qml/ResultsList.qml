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

    Column {
        objectName: "resultRows"
        visible: list.state.listMode === "rows"
        clip: true
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2
        Repeater {
            model: list.state.listMode === "rows" ? list.state.results : []
            ResultRow {
                required property var modelData
                required property int index
                width: parent.width
                item: modelData
                selected: index === list.state.selected
                accent: list.accent
                onEntered: list.state.select(index)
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
