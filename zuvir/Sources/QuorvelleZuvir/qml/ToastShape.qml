// A toast's outline with the glass behind it: a capsule while half the
// height fits in `radius`, else a rectangle with corners of that radius.
import QtQuick
import QuorvelleZuvir

FallbackGlass {
    property real radius: 200

    shape: "rect"
    cornerRadius: Math.min(radius, Math.min(width, height) / 2)
}
