// One search result: the kind symbol, name and subtitle, the missing badge
// and, on the highlighted row, the Return mark on the accent.
import QtQuick
import QuorvelleZuvir

Item {
    id: row
    required property var item      // {id, name, subtitle, symbol, missing}
    property bool selected: false
    property color accent: "#6E7BFF"
    // The pointer over the row, where it is in the row.
    signal pointed(point at)
    signal clicked()

    implicitHeight: texts.implicitHeight + 12
    // Seven rows fill the panel when a text style's points are the wheel's
    // own units, as the rest of the panel's lengths are.
    function sized(style) {
        const f = Theme.font(style);
        return Qt.font({families: f.families, weight: f.weight, pixelSize: Math.round(f.pointSize)});
    }

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: row.selected ? Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.25) : "transparent"
    }
    Row {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10
        Item {
            width: 22
            height: parent.height
            Symbol {
                anchors.centerIn: parent
                name: row.item.symbol
                size: 16
                color: row.selected ? "#EDEDED" : "#8A8A8A"
            }
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            width: line.width - 22 - 10 - trailing.width - (trailing.width > 0 ? 10 : 0)
            Text {
                width: parent.width
                text: row.item.name
                font: row.sized("body")
                color: "#EDEDED"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                width: parent.width
                text: row.item.subtitle
                font: row.sized("caption")
                color: "#8A8A8A"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            MissingBadge {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.item.missing
                size: 14
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.selected
                name: "return"
                size: 12
                color: "#8A8A8A"
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        // On entering and on every move; "entered" itself comes before the
        // area knows where the pointer is.
        onMouseXChanged: if (containsMouse) row.pointed(Qt.point(mouseX, mouseY))
        onClicked: row.clicked()
    }
    Accessible.role: Accessible.Button
    Accessible.name: row.item.name + ", " + row.item.subtitle
    Accessible.selected: row.selected
    Accessible.onPressAction: row.clicked()
}
