pragma Singleton
// The named animations, as duration and easing for Qt Quick's animations:
// `easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.hover.curve;
// duration: Motion.hover.duration`.
import QtQml
import QuorvelleZuvir

QtObject {
    readonly property var hover: Theme.motion("hover")
    readonly property var state: Theme.motion("state")
    readonly property var drag: Theme.motion("drag")
    readonly property var appear: Theme.motion("appear")
    readonly property var page: Theme.motion("page")
    readonly property var crossfade: Theme.motion("crossfade")
    readonly property var section: Theme.motion("section")
    readonly property var reveal: Theme.motion("reveal")
    readonly property var markDots: Theme.motion("markDots")
    readonly property var markBubble: Theme.motion("markBubble")
}
