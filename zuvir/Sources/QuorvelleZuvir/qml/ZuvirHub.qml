// The glass disc in the middle of the wheel: a search icon (or a back button
// inside a folder or smart wheel) over the caption; while a query is typed
// the same glass grows into the search panel with the filter chips, the
// results list and the footer with the placement chip and the key hint.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuorvelleZuvir

Item {
    id: hub
    required property var panel
    readonly property bool searching: panel.searching
    readonly property real ringSide: 132

    // The change between the modes runs in the wheel's appear animation
    // (none under reduce motion), as in the panel: the glass grows and
    // squares its corners while its tint deepens, and the two contents
    // cross-fade.
    component Appear: NumberAnimation {
        duration: Theme.reduceMotion ? 0 : Motion.appear.duration
        easing.type: Motion.easingType(Motion.appear)
        easing.bezierCurve: Motion.bezier(Motion.appear)
    }
    function forgetHover() { footerChip.forgetHover(); }
    width: searching ? 340 : ringSide
    height: searching ? 444 : ringSide
    Behavior on width { Appear {} }
    Behavior on height { Appear {} }
    property real corner: searching ? 20 : ringSide / 2
    Behavior on corner { Appear {} }
    property real tintAlpha: searching ? 0.7 : 0.35
    Behavior on tintAlpha { Appear {} }

    FallbackGlass {
        objectName: "hubGlass"
        anchors.fill: parent
        shape: "rect"
        cornerRadius: hub.corner
        tint: Qt.rgba(27 / 255, 27 / 255, 27 / 255, hub.tintAlpha)
    }

    // Ring mode.
    ColumnLayout {
        objectName: "hubRing"
        anchors.fill: parent
        spacing: 0
        opacity: hub.searching ? 0 : 1
        Behavior on opacity { Appear {} }
        visible: opacity > 0
        Item { Layout.fillHeight: true }
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 4
            implicitWidth: 18
            implicitHeight: 18
            Symbol {
                anchors.centerIn: parent
                visible: !hub.panel.subOpen
                name: "magnifyingglass"
                size: 18
                color: "#8A8A8A"
            }
            Item {
                objectName: "hubBack"
                anchors.centerIn: parent
                visible: hub.panel.subOpen
                width: 20
                height: 20
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.description: "Back to the wheel"
                Accessible.onPressAction: hub.panel.escape()
                MouseArea {
                    id: back
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: hub.panel.escape()
                }
                ToolTip.visible: back.containsMouse
                ToolTip.delay: 600
                ToolTip.text: "Back to the wheel"
                Symbol {
                    anchors.centerIn: parent
                    name: "chevron.left.circle.fill"
                    size: 18
                    color: "#8A8A8A"
                }
            }
        }
        Text {
            objectName: "hubCaption"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 2
            text: hub.panel.caption
            // Two lines at full size; a longer caption (the hints) shrinks
            // to 80 % and may take a third line. Only a name too long even
            // for that is cut.
            readonly property font full: {
                const f = Theme.font("callout");
                f.weight = Font.DemiBold;
                return f;
            }
            readonly property bool small: captionProbe.lineCount > 2
            font.family: full.family
            font.weight: Font.DemiBold
            font.pointSize: small ? full.pointSize * 0.8 : full.pointSize
            color: hub.panel.captionBright ? "#EDEDED" : "#8A8A8A"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: small ? 3 : 2
            elide: Text.ElideRight
            Text {
                id: captionProbe
                visible: false
                width: parent.width
                text: parent.text
                font: parent.full
                wrapMode: Text.WordWrap
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 34 }
    }

    // Searching mode.
    ColumnLayout {
        objectName: "searchPanel"
        anchors.fill: parent
        spacing: 0
        opacity: hub.searching ? 1 : 0
        Behavior on opacity { Appear {} }
        visible: opacity > 0
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            Symbol {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 18
                color: "#8A8A8A"
            }
        }
        Row {
            objectName: "filterBar"
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            spacing: 4
            Repeater {
                model: hub.panel.filters
                Item {
                    id: chip
                    required property string modelData
                    required property int index
                    readonly property bool on: index === hub.panel.filter
                    implicitWidth: label.implicitWidth + 16
                    implicitHeight: label.implicitHeight + 8
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: chip.on ? "#2F2F2F" : "transparent"
                    }
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: chip.modelData
                        font: {
                            const f = Theme.font("caption");
                            f.weight = Font.Medium;
                            return f;
                        }
                        color: chip.on ? "#EDEDED" : "#8A8A8A"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: hub.panel.chooseFilter(chip.index)
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: chip.modelData
                    Accessible.selected: chip.on
                    Accessible.onPressAction: hub.panel.chooseFilter(chip.index)
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.preferredHeight: 1
            color: "#3A3A3A"
        }
        ResultsList {
            objectName: "resultsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            state: hub.panel
            accent: hub.panel.accent
            onFire: index => hub.panel.fire(index)
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.preferredHeight: 1
            color: "#3A3A3A"
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: hub.width - 24
            Layout.preferredHeight: 40
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8
            PlacementChip {
                id: footerChip
                objectName: "footerChip"
                model: hub.panel.chip
                glass: false
            }
            // The keys by this keyboard's names, which run longer than a Mac's
            // symbols: beside the chip on one line, or on two when they
            // do not fit.
            Text {
                objectName: "footerKeys"
                Layout.fillWidth: true
                text: Theme.key("shift") + " New Track  " + Theme.key("option") + " Swap  " + Theme.key("command")
                      + " Before"
                font.pixelSize: 10
                color: "#5E5E5E"
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
