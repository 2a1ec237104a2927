// An inspector's colour and face controls: the swatch picker on Teal (its
// swatch ringed) and the face picker on its Emoji segment with 🎸 chosen.
// The runner opens the colour menu beside them.
import QtQuick
import QtQuick.Window
import QuorvelleZuvir

Window {
    x: 20
    y: 20
    width: 340
    height: 400
    visible: true
    color: "#1B1B1B"
    flags: Qt.FramelessWindowHint

    // What a face picker model gives the view, as fixture data.
    QtObject {
        id: fixture
        readonly property var segments: [
            {mode: "label", title: "Label"}, {mode: "initials", title: "Initials"}, {mode: "name", title: "Name"},
            {mode: "emoji", title: "Emoji"}, {mode: "text", title: "Text"}].slice(1)
        readonly property string mode: "emoji"
        readonly property var emoji: ["🥁", "🎹", "🎸", "🎤", "🎺", "🎻", "🪘", "🔔", "🔊", "🎛️", "🎚️", "🎧",
                                      "📻", "💿", "🌊", "🌀", "🔥", "⚡️", "✨", "💥", "💎", "🌙", "👾", "🚀"]
            .map(e => ({emoji: e, selected: e === "🎸"}))
        readonly property string text: ""
        readonly property string emojiInput: ""
        readonly property bool showsUseDefault: true
        function pick(mode) {}
        function pickEmoji(emoji) {}
        function setText(text) {}
        function setEmojiInput(text) {}
        function useDefault() {}
    }

    Column {
        x: 20
        y: 20
        spacing: 10

        Text { text: "Color"; color: "#8A8A8A"; font: Theme.font("callout") }
        SwatchPicker {
            width: 300
            current: "#2BB3A3"
            fallback: "#6E7BFF"
        }
        Item { width: 1; height: 10 }
        Text { text: "Bubble"; color: "#8A8A8A"; font: Theme.font("callout") }
        FacePicker { picker: fixture }
    }
}
