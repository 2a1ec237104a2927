// One toast, centred in its panel and as large as its content: a spinner,
// check, info or warning mark and one to three lines, on glass. It fades
// and rises into place while entering and drifts up while leaving; each
// change animates as `transition` says ({duration: 0}: at once).
import QtQuick
import QuorvelleZuvir

Item {
    id: view
    property var message: Toasts.loading("")
    property string phase: "entering"
    property var transition: ({duration: 0, curve: [0, 0, 1, 1, 1, 1]})
    property bool reduceMotion: Theme.reduceMotion

    readonly property string kind: message.kind
    readonly property bool problemLayout: kind === "failed" || kind === "problem"
    readonly property color textColor: Qt.rgba(237 / 255, 237 / 255, 237 / 255, 1)
    readonly property color grey: Qt.rgba(138 / 255, 138 / 255, 138 / 255, 1)
    readonly property font body: {
        const f = Theme.font("callout");
        f.weight = Font.Medium;
        return f;
    }
    readonly property font title: {
        const f = Theme.font("callout");
        f.weight = Font.DemiBold;
        return f;
    }
    readonly property real markSize: 17
    readonly property real spacing: 10
    // What the lines may take: the panel less the insets, the mark and the gap.
    readonly property real textRoom: width - 32 - markSize - spacing

    implicitWidth: 420
    implicitHeight: 112

    component Eased: NumberAnimation {
        duration: view.transition.duration
        easing.type: Motion.easingType(view.transition)
        easing.bezierCurve: Motion.bezier(view.transition)
    }

    Item {
        id: toast
        objectName: "toast"
        property real offset: view.reduceMotion ? 0 : view.phase === "entering" ? 6 : view.phase === "leaving" ? -3 : 0

        width: Math.min(row.implicitWidth + 32, view.width)
        height: Math.min(row.implicitHeight + 20, view.height)
        x: (view.width - width) / 2
        y: (view.height - height) / 2 + offset
        opacity: view.phase === "entering" ? 0 : 1

        Behavior on opacity { enabled: view.transition.duration > 0; Eased {} }
        Behavior on offset { enabled: view.transition.duration > 0; Eased {} }
        Behavior on width { enabled: view.transition.duration > 0; Eased {} }
        Behavior on height { enabled: view.transition.duration > 0; Eased {} }

        Accessible.role: Accessible.StaticText
        Accessible.name: view.problemLayout ? view.message.text + ", " + view.message.detail : view.message.text

        ToastShape {
            objectName: "toastShape"
            anchors.fill: parent
            radius: view.message.radius
        }

        // Placed by hand rather than by positioners, whose layout waits for
        // the next frame: the toast's size follows its lines at once.
        Item {
            id: row
            x: 16
            y: 10
            readonly property real linesWidth: Math.max(line.width, detail.visible ? detail.width : 0)
            readonly property real linesHeight: line.height + (detail.visible ? 1 + detail.height : 0)
            implicitWidth: view.markSize + view.spacing + linesWidth
            implicitHeight: Math.max(view.markSize, linesHeight)

            Spinner {
                visible: view.kind === "loading"
                size: view.markSize - 1
                color: view.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Symbol {
                objectName: "toastMark"
                visible: view.kind !== "loading"
                size: view.markSize
                name: view.kind === "done" ? "checkmark.circle.fill"
                    : view.kind === "notice" ? "info.circle.fill" : "exclamationmark.triangle.fill"
                color: view.kind === "done" ? Qt.rgba(60 / 255, 196 / 255, 90 / 255, 1)
                     : view.kind === "notice" ? view.grey : Qt.rgba(224 / 255, 180 / 255, 58 / 255, 1)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: line
                objectName: "toastText"
                x: view.markSize + view.spacing
                y: (row.implicitHeight - row.linesHeight) / 2
                text: view.message.text
                color: view.textColor
                font: view.problemLayout ? view.title : view.body
                textFormat: Text.PlainText
                wrapMode: view.kind === "notice" ? Text.Wrap : Text.NoWrap
                maximumLineCount: view.kind === "notice" ? 3 : 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, view.textRoom)
                Accessible.ignored: true
            }
            Text {
                id: detail
                objectName: "toastDetail"
                x: line.x
                y: line.y + line.height + 1
                visible: view.problemLayout
                text: view.message.detail
                color: view.grey
                font: Theme.font("caption")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                width: Math.min(implicitWidth, view.textRoom)
                Accessible.ignored: true
            }
        }
    }
}
