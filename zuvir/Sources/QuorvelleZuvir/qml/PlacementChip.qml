// The placement chip (PlacementChip.hpp works out what it shows): the
// placement's symbol and title and, with a warning, an amber mark. A click
// opens the per-type pickers just below it.
import QtQuick
import QtQuick.Controls
import QuorvelleZuvir

Item {
    id: chip
    // A PlacementChipModel, or anything with its properties.
    required property var model
    // On glass under the hub; flat in the search panel's footer.
    property bool glass: true
    readonly property bool warns: chip.model.warning !== ""
    readonly property color textColor: chip.model.tinted ? "#EDEDED" : "#8A8A8A"
    readonly property font textFont: {
        const f = Theme.font("caption2");
        f.weight = Font.Medium;
        return f;
    }

    // Whether the pointer has moved over the chip since it last appeared.
    // A chip that appears where the pointer rested (the panel opening, or
    // the search giving way to the ring) takes itself for hovered without
    // any movement; its tooltip waits for a real one.
    property bool armed: false
    function forgetHover() { chip.armed = false; }
    onVisibleChanged: chip.forgetHover()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 20

    ChipSurface {
        anchors.fill: parent
        tinted: chip.model.tinted
        accent: chip.model.accent
        glass: chip.glass
    }

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Symbol {
            objectName: "chipSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: chip.model.symbol
            size: 11
            color: chip.textColor
        }
        Text {
            objectName: "chipTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.model.title
            font: chip.textFont
            color: chip.textColor
            Accessible.ignored: true
        }
        Symbol {
            objectName: "chipWarning"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.warns
            name: "exclamationmark.circle.fill"
            size: 11
            color: "#E0B43A"
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPositionChanged: chip.armed = true
        onExited: chip.forgetHover()
        onClicked: {
            const below = chip.mapToGlobal(0, chip.height + 4);
            chip.model.openMenu(below.x, below.y);
        }
    }

    ToolTip.visible: area.containsMouse && chip.armed
    ToolTip.delay: 700
    ToolTip.text: chip.model.tooltip

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: chip.model.accessibleName
    Accessible.description: chip.model.accessibleHint
    Accessible.onPressAction: area.clicked(null)
}
