// The placement chip: on glass as "By Type", tinted "New Track" and "End of
// Chain" with its warning; flat in a search panel's footer; and, the runner
// opens it, its menu. Shown twice as large, then at its own size.
import QtQuick
import QtQuick.Window
import QuorvelleZuvir

Window {
    x: 40
    y: 40
    width: 920
    height: 640
    visible: true
    color: "transparent"
    flags: Qt.FramelessWindowHint

    component Label: Text {
        color: "#EBEBF0"
        style: Text.Outline
        styleColor: "black"
        font: Theme.font("caption")
        width: 150
    }
    component Chips: Column {
        spacing: 14
        Row { spacing: 10; Label { text: "By Type"; anchors.verticalCenter: parent.verticalCenter } PlacementChip { model: chipByType } }
        Row { spacing: 10; Label { text: "Shift over an end item"; anchors.verticalCenter: parent.verticalCenter } PlacementChip { model: chipNewTrack } }
        Row { spacing: 10; Label { text: "Before, no device"; anchors.verticalCenter: parent.verticalCenter } PlacementChip { model: chipEndOfChain } }
        // A search panel's footer.
        Rectangle {
            width: 300
            height: 36
            radius: 10
            color: "#1B1B1B"
            border.color: "#3A3A3A"
            Row {
                x: 10
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                PlacementChip { model: chipByType; glass: false }
                PlacementChip { model: chipNewTrack; glass: false }
            }
        }
    }

    Chips {
        x: 24
        y: 24
        scale: 2
        transformOrigin: Item.TopLeft
    }
    Chips {
        x: 24
        y: 340
    }
    // The chip whose menu the runner opens.
    PlacementChip {
        objectName: "menuChip"
        x: 400
        y: 360
        model: chipMenu
    }
}
