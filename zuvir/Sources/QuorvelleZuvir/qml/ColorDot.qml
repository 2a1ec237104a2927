// A filled circle with a thin grey rim: a colour swatch or a row's colour.
import QtQuick

Rectangle {
    property real size: 12

    width: size
    height: size
    radius: size / 2
    border.width: 1
    border.color: "#3A3A3A"
    antialiasing: true
    Accessible.ignored: true
}
