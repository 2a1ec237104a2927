// Glass in its shapes (plain, tinted, with reduced transparency), colour
// dots, missing badges and the item symbols.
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

    component Label: Text {
        color: "#EBEBF0"
        style: Text.Outline
        styleColor: "black"
        font: Theme.font("caption")
        width: 150
    }
    component Shapes: Row {
        property var tint: undefined
        property bool opaque: false
        spacing: 28
        FallbackGlass { width: 200; height: 80; shape: "rect"; cornerRadius: 18; tint: parent.tint; reduceTransparency: parent.opaque }
        FallbackGlass { width: 160; height: 44; shape: "capsule"; tint: parent.tint; reduceTransparency: parent.opaque; anchors.verticalCenter: parent.verticalCenter }
        FallbackGlass { width: 80; height: 80; shape: "circle"; tint: parent.tint; reduceTransparency: parent.opaque }
    }

    Column {
        x: 24
        y: 24
        spacing: 26

        Row { spacing: 10; Label { text: "Glass"; anchors.verticalCenter: parent.verticalCenter } Shapes {} }
        Row { spacing: 10; Label { text: "Tinted"; anchors.verticalCenter: parent.verticalCenter } Shapes { tint: Qt.rgba(110 / 255, 123 / 255, 1, 0.35) } }
        Row { spacing: 10; Label { text: "Reduce transparency"; anchors.verticalCenter: parent.verticalCenter } Shapes { opaque: true } }
        Row { spacing: 10; Label { text: "Tinted, opaque"; anchors.verticalCenter: parent.verticalCenter } Shapes { opaque: true; tint: Qt.rgba(240 / 255, 138 / 255, 60 / 255, 0.4) } }

        FallbackGlass {
            width: 900
            height: 150
            reduceTransparency: true
            cornerRadius: 14
            Column {
                x: 16
                y: 14
                spacing: 14
                Row {
                    spacing: 10
                    Label { text: "Colour dots" }
                    Repeater {
                        model: ["#6E7BFF", "#2F7FF0", "#2BB3A3", "#3CC45A", "#9BCB3C", "#E0B43A", "#F08A3C", "#E5484D", "#E85FA8", "#A46CF0", "#8A8A8A"]
                        ColorDot { size: 14; color: modelData }
                    }
                    ColorDot { size: 22; color: "#6E7BFF" }
                }
                Row {
                    spacing: 14
                    Label { text: "Missing 10, 14, 16" }
                    MissingBadge { size: 10; anchors.verticalCenter: parent.verticalCenter }
                    MissingBadge { size: 14; anchors.verticalCenter: parent.verticalCenter }
                    MissingBadge { size: 16; anchors.verticalCenter: parent.verticalCenter }
                    MissingBadge { size: 40 }
                }
                Row {
                    spacing: 16
                    Label { text: "Symbols" }
                    Repeater {
                        model: ["square.stack.3d.up", "slider.horizontal.3", "cube", "circle.dashed", "pianokeys", "waveform", "music.note.list", "dial.medium", "puzzlepiece.extension", "exclamationmark.triangle.fill"]
                        Symbol { name: modelData; size: 24; color: "#EBEBF0" }
                    }
                }
            }
        }
        Label { text: Theme.number(1234567) + " · " + Theme.colorTitle("#6E7BFF") + " · appear " + Motion.appear.duration + " ms"; width: 600 }
    }
}
