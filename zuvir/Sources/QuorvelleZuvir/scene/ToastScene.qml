// The toast kinds as their panels show them, over the backdrop: loading,
// done, failed, problem and notices (64 characters: a capsule; 65: rounded
// corners; a long one on three lines).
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

    Grid {
        x: 20
        y: 20
        columns: 2
        columnSpacing: 40
        rowSpacing: 42

        Repeater {
            model: [
                Toasts.loading("Warm Keys"),
                Toasts.done("Warm Keys"),
                Toasts.failed("Warm Keys", "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?"),
                Toasts.problem("Couldn't import this Zuvir Set", "The file is damaged."),
                Toasts.notice("That folder is full. A folder holds 12 items."),
                Toasts.notice("Filled 9 of 12 bubbles from your library. 3 were left alone too."),
                Toasts.notice("Filled 9 of 12 bubbles from your library. 3 were left alone here."),
                Toasts.notice("Your wheel shows 8 slots, and this page fills 12 of them, so 4 bubbles lie beyond what the wheel shows. Settings \u25B8 Zuvir \u25B8 Slots shows more.")
            ]
            ToastView {
                width: 420
                height: 112
                message: modelData
                phase: "shown"
            }
        }
    }
}
