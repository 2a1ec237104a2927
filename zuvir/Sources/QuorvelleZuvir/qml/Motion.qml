pragma Singleton
// The named animations, as duration and easing for Qt Quick's animations:
// `easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.hover.curve;
// duration: Motion.hover.duration`.
import QtQuick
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

    // Qt 6.4's Bézier-spline easing is unreliable (it has crashed inside its
    // easing code) with the many segments a spring's curve takes, so a spring
    // runs on the nearest built-in easing and only a one-segment timing curve
    // goes to the spline. `m` is a motion view: {duration, curve, linear?}.
    function easingType(m) {
        if (m.linear) return Easing.Linear;
        return m.curve && m.curve.length === 6 ? Easing.BezierSpline : Easing.OutCubic;
    }
    function bezier(m) { return m.curve && m.curve.length === 6 ? m.curve : []; }
}
