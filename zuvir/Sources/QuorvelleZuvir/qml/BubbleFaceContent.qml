// The face inside one bubble's disc, as Bubbles.face chose it: a symbol,
// an emoji, a monogram, or words in up to three lines that shrink to fit.
// Not framed here: the caller centres it in a `diameter` square.
import QtQuick
import QuorvelleZuvir

Item {
    id: face
    property string slot: ""
    property string label: ""
    property real diameter: 58
    // Off inside a view that speaks for the whole bubble.
    property bool speaks: true
    // Re-read when the configuration or the library changes: the revision
    // is read as a value, since a bare read of it may be compiled away and
    // leave the face as it was.
    readonly property var drawing: Bubbles.revision >= 0 ? Bubbles.face(slot, label, diameter) : ({})
    readonly property bool words: drawing.frameWidth > 0

    implicitWidth: drawing.kind === "symbol" ? symbol.width : words ? drawing.frameWidth : text.implicitWidth
    implicitHeight: drawing.kind === "symbol" ? symbol.height : words ? drawing.frameHeight : text.implicitHeight
    Accessible.ignored: !speaks || !drawing.accessible

    Symbol {
        id: symbol
        objectName: "faceSymbol"
        anchors.centerIn: parent
        visible: face.drawing.kind === "symbol"
        name: visible ? face.drawing.content : ""
        size: face.drawing.symbolSize
        color: face.drawing.color
    }
    Text {
        id: text
        objectName: "faceText"
        anchors.centerIn: parent
        visible: face.drawing.kind === "text"
        width: face.words ? face.drawing.frameWidth : implicitWidth
        height: face.words ? face.drawing.frameHeight : implicitHeight
        text: visible ? face.drawing.content : ""
        textFormat: Text.PlainText
        font: face.drawing.font
        color: face.drawing.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: face.words && face.drawing.lines > 1 ? Text.WordWrap : Text.NoWrap
        maximumLineCount: face.drawing.lines
        // Shrinks to the fitted scale before it is cut at the tail.
        fontSizeMode: face.words ? Text.Fit : Text.FixedSize
        minimumPointSize: Math.max(1, face.drawing.font.pointSize * face.drawing.minimumScale)
        elide: Text.ElideRight
        Accessible.ignored: !face.speaks || !face.drawing.accessible
    }
}
