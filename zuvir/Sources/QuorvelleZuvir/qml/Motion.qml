pragma Singleton
// The named animations, as duration and easing for Qt Quick's animations.
// Every animation takes its easing through this guard, never by naming
// `Easing.BezierSpline` itself: `duration: Motion.hover.duration;
// easing.type: Motion.easingType(Motion.hover);
// easing.bezierCurve: Motion.bezier(Motion.hover)`.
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

    // Qt 6.4's Bézier-spline easing keeps its segments in a table of ten and
    // writes past its end for a longer spline, corrupting the heap. The
    // curves the theme gives stay within ten segments (a spring's too); any
    // other curve, longer or malformed, runs on the nearest built-in easing.
    // `m` is a motion view: {duration, curve, linear?}.
    readonly property int maxSegments: Theme.maxEasingSegments
    function splines(m) {
        const c = m ? m.curve : undefined;
        return !!c && c.length > 0 && c.length % 6 === 0 && c.length <= 6 * maxSegments;
    }
    function easingType(m) {
        if (m && m.linear) return Easing.Linear;
        return splines(m) ? Easing.BezierSpline : Easing.OutCubic;
    }
    function bezier(m) { return splines(m) && !m.linear ? m.curve : []; }
}
