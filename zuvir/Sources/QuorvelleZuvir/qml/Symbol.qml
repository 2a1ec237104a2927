// A symbol of the wheel's own set, `size` points square, in one colour.
import QtQuick
import QtQuick.Shapes
import QuorvelleZuvir

Item {
    id: root
    property string name
    property real size: 16
    property color color: "white"
    readonly property var drawing: Theme.symbol(name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
    // Drawn, multisampled, at the size it is shown: a 24-unit picture drawn
    // first and shrunk afterwards loses thin strokes (a small badge's piano
    // keys) wherever the shrinking samples fall between them.
    layer.enabled: true
    layer.samples: 4
    layer.smooth: true

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            strokeColor: "transparent"
            strokeWidth: 0
            PathSvg { path: root.drawing.fill || "" }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: root.color
            strokeWidth: 1.8
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.drawing.stroke || "" }
        }
    }
}
