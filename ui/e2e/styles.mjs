// Browser flows for the look of the style classes: each class the pages draw
// with is rendered in the real program's document, under its real style
// sheet, and its computed measures are held against the table below, so one
// run names every class that drifted.

import { openOn, shot, until } from "./flows.mjs";

const MONO = "mono";

/**
 * One row per class, or per class in one of its states: the markup it is
 * drawn in (the first element carrying `cls` is measured unless `at` names
 * another), an optional pseudo-element, and the measures it must have.
 * Lengths are compared in pixels; `MONO` stands for the monospace face.
 * Derived measures, read from boxes rather than styles: `boxW`, `boxH`
 * (the rendered box), `firstColumn` (a grid's first track), `toRight` (room
 * between the element and its parent's inner right edge), `rotate` (degrees
 * of the rotation or the transform), `lineRatio` (line height over font size), `fromLeft`
 * and `fromBottom` (its box against the parent's box), `gapAbove` (room
 * between its bottom and its parent's top) and `translateX`.
 */
const CLASSES = [
  // The base kit.
  { cls: "nd-shell", html: `<div class="nd-shell"><div></div><div></div></div>`, want: { display: "grid", firstColumn: 256, borderTopLeftRadius: 20, borderBottomLeftRadius: 20, maxWidth: "1440px" } },
  { cls: "ndx-shell--window", html: `<div class="nd-shell ndx-shell--window"><div></div><div></div></div>`, want: { borderTopLeftRadius: 20, borderTopRightRadius: 20, borderBottomLeftRadius: 0, borderBottomRightRadius: 0, maxWidth: "none" } },
  { cls: "nd-sidebar", html: `<nav class="nd-sidebar"></nav>`, want: { paddingTop: 20, paddingLeft: 20, rowGap: 16, borderRightWidth: 1 } },
  { cls: "nd-brand", html: `<div class="nd-brand"><svg></svg><span>Q</span></div>`, want: { fontSize: 17, fontWeight: "600", columnGap: 12, borderBottomWidth: 1 } },
  { cls: "nd-brand", name: "nd-brand mark", html: `<div class="nd-brand"><svg class="mark"></svg><span>Q</span></div>`, at: ".mark", want: { width: 22, height: 22 } },
  { cls: "ndx-brand--band", html: `<div class="nd-brand ndx-brand--band"><svg></svg><span>Q</span></div>`, want: { columnGap: 0.3747 * 17, borderBottomWidth: 0 } },
  { cls: "nd-nav-item", html: `<button class="nd-nav-item">Projects</button>`, want: { height: 36, paddingTop: 0, paddingLeft: 12, paddingRight: 12, columnGap: 12, borderTopLeftRadius: 7, fontSize: 14 } },
  { cls: "nd-nav-item__end", html: `<button class="nd-nav-item" style="width:300px"><span>Projects</span><span class="nd-nav-item__end">4</span></button>`, want: { toRight: 0 } },
  { cls: "nd-nav-heading", html: `<div class="nd-nav-heading">Library</div>`, want: { fontSize: 13, fontWeight: "400", paddingBottom: 8, borderBottomWidth: 1 } },
  { cls: "nd-topbar", html: `<header class="nd-topbar"></header>`, want: { height: 44, paddingTop: 0, paddingRight: 8, paddingBottom: 0, paddingLeft: 12, columnGap: 16, borderTopLeftRadius: 10, borderTopWidth: 1 } },
  { cls: "ndx-topbar--flush", html: `<header class="nd-topbar ndx-topbar--flush"></header>`, want: { borderTopWidth: 0, borderLeftWidth: 0, borderBottomWidth: 1, borderTopLeftRadius: 0 } },
  { cls: "nd-panel", html: `<section class="nd-panel"></section>`, want: { paddingTop: 16, paddingLeft: 16, rowGap: 16, borderTopLeftRadius: 10, borderTopWidth: 1 } },
  { cls: "nd-panel__head", html: `<section class="nd-panel"><div class="nd-panel__head"><h2>T</h2><div class="nd-panel__actions">A</div></div></section>`, want: { minHeight: 34, columnGap: 8 } },
  { cls: "nd-panel__actions", html: `<div class="nd-panel__head" style="width:400px"><h2>T</h2><div class="nd-panel__actions">A</div></div>`, want: { toRight: 0 } },
  { cls: "nd-page-title", html: `<h1 class="nd-page-title">Projects</h1>`, want: { fontSize: 22, fontWeight: "500", lineHeight: 26.4 } },
  { cls: "nd-title", html: `<h2 class="nd-title">Title</h2>`, want: { fontSize: 15, fontWeight: "500", lineHeight: 19.5 } },
  { cls: "nd-tabs", html: `<div class="nd-tabs"><button class="nd-tab">A</button><button class="nd-tab">B</button></div>`, want: { columnGap: 20, borderBottomWidth: 1 } },
  { cls: "nd-tab", name: "nd-tab in nd-tabs", html: `<div class="nd-tabs"><button class="nd-tab">A</button></div>`, want: { height: 36, fontSize: 13 } },
  { cls: "nd-segmented", html: `<div class="nd-segmented"><button>A</button><button>B</button></div>`, want: { columnGap: 2 } },
  { cls: "nd-segmented", name: "nd-segmented button", html: `<div class="nd-segmented"><button class="b">A</button></div>`, at: ".b", want: { height: 26, paddingTop: 0, paddingLeft: 8, borderTopLeftRadius: 6, fontSize: 12 } },
  { cls: "ndx-segmented--fill", html: `<div style="width:120px"><div class="nd-segmented ndx-segmented--fill"><button>A</button><button>B</button></div></div>`, want: { display: "flex", boxW: 120, columnGap: 2 } },
  { cls: "ndx-segmented--fill", name: "ndx-segmented--fill button", html: `<div style="width:120px"><div class="nd-segmented ndx-segmented--fill"><button class="b">A</button><button>A</button></div></div>`, at: ".b", want: { height: 26, paddingLeft: 3, paddingRight: 3, boxW: 59, textOverflow: "ellipsis" } },
  { cls: "nd-tab", name: "lone nd-tab", html: `<button class="nd-tab">A</button>`, want: { height: 26, paddingLeft: 8, borderTopLeftRadius: 6, fontSize: 12 } },
  { cls: "nd-table", html: `<table class="nd-table"><tbody><tr><td>a</td></tr></tbody></table>`, want: { fontSize: 14 } },
  {
    cls: "nd-table",
    name: "nd-table head cell",
    html: `<table class="nd-table"><thead><tr><th class="h1">A</th><th class="h2">B</th></tr></thead></table>`,
    at: ".h1",
    want: { boxH: 44, borderTopLeftRadius: 7, borderBottomLeftRadius: 7, borderTopRightRadius: 0 },
  },
  { cls: "nd-table", name: "nd-table last head cell", html: `<table class="nd-table"><thead><tr><th>A</th><th class="h2">B</th></tr></thead></table>`, at: ".h2", want: { borderTopRightRadius: 7, borderBottomRightRadius: 7, borderTopLeftRadius: 0 } },
  { cls: "nd-table", name: "nd-table body cell", html: `<table class="nd-table"><tbody><tr><td class="c">a</td></tr><tr><td>b</td></tr></tbody></table>`, at: ".c", want: { boxH: 48, paddingTop: 0, paddingLeft: 12, borderBottomWidth: 1 } },
  { cls: "nd-table", name: "nd-table last row cell", html: `<table class="nd-table"><tbody><tr><td>a</td></tr><tr><td class="c">b</td></tr></tbody></table>`, at: ".c", want: { borderBottomWidth: 0 } },
  { cls: "nd-cell-num", html: `<table class="nd-table"><tbody><tr><td class="nd-cell-num">12</td></tr></tbody></table>`, want: { fontSize: 13, fontFamily: MONO } },
  { cls: "nd-sort", html: `<button class="nd-sort"><svg class="i"></svg></button>`, at: ".i", want: { width: 14, height: 14 } },
  { cls: "nd-status", html: `<span class="nd-status">Ready</span>`, pseudo: "::before", want: { width: 6, height: 6 } },
  { cls: "nd-empty", html: `<div class="nd-empty">Nothing</div>`, want: { minHeight: 180, paddingTop: 24, paddingLeft: 24, rowGap: 12, borderTopLeftRadius: 10, borderTopWidth: 1, borderTopStyle: "dashed" } },
  { cls: "ndx-empty--compact", html: `<div class="nd-empty ndx-empty--compact">Nothing</div>`, want: { minHeight: 0, paddingTop: 12, paddingBottom: 12, paddingLeft: 16, paddingRight: 16 } },
  { cls: "nd-tile", html: `<span class="nd-tile"><svg></svg></span>`, want: { width: 26, height: 26, borderTopLeftRadius: 6 } },
  { cls: "nd-tile", name: "nd-tile icon", html: `<span class="nd-tile"><svg class="i"></svg></span>`, at: ".i", want: { width: 14, height: 14 } },
  { cls: "nd-field", html: `<label class="nd-field"><span class="nd-label">Name</span><input class="nd-input"></label>`, want: { rowGap: 6 } },
  { cls: "nd-label", html: `<span class="nd-label">Name</span>`, want: { fontSize: 12 } },
  { cls: "nd-kpi__figure", html: `<div class="nd-kpi__figure">128</div>`, want: { fontSize: 40, fontWeight: "500", letterSpacing: -0.8, fontFamily: MONO } },
  { cls: "nd-kpi__foot", html: `<div><div class="nd-kpi__figure">1</div><div class="nd-kpi__foot">projects</div></div>`, want: { marginTop: 12 } },

  // The component classes.
  { cls: "nd-btn", html: `<button class="nd-btn">Scan now</button>`, want: { height: 34, paddingTop: 0, paddingLeft: 16, paddingRight: 16, columnGap: 8, borderTopLeftRadius: 7, borderTopWidth: 1, fontSize: 13, fontWeight: "500", whiteSpace: "nowrap" } },
  { cls: "nd-btn--sm", html: `<button class="nd-btn nd-btn--sm">Scan</button>`, want: { height: 28, paddingLeft: 12, paddingRight: 12, fontSize: 12 } },
  { cls: "nd-btn--icon", html: `<button class="nd-btn nd-btn--icon"><svg></svg></button>`, want: { width: 34, height: 34, paddingLeft: 0, paddingRight: 0 } },
  { cls: "ndx-btn--xs", html: `<button class="nd-btn ndx-btn--xs">Go</button>`, want: { height: 24, paddingLeft: 8, paddingRight: 8, columnGap: 4, fontSize: 12 } },
  { cls: "ndx-btn--xs", name: "ndx-btn--xs over nd-btn--sm", html: `<button class="nd-btn nd-btn--sm ndx-btn--xs">Go</button>`, want: { height: 24, paddingLeft: 8, columnGap: 4, fontSize: 12 } },
  { cls: "ndx-btn--icon-sm", html: `<button class="nd-btn ndx-btn--icon-sm"><svg></svg></button>`, want: { width: 28, paddingLeft: 0, paddingRight: 0 } },
  { cls: "ndx-btn--icon-xs", html: `<button class="nd-btn ndx-btn--icon-xs"><svg></svg></button>`, want: { width: 24, height: 24, paddingLeft: 0 } },
  { cls: "nd-input", html: `<input class="nd-input">`, want: { height: 34, paddingLeft: 12, paddingRight: 12, borderTopLeftRadius: 7, borderTopWidth: 1 } },
  { cls: "nd-search", html: `<div class="nd-search"></div>`, want: { height: 34, paddingLeft: 12, borderTopLeftRadius: 7, borderTopWidth: 1 } },
  { cls: "ndx-input--sm", html: `<input class="nd-input ndx-input--sm">`, want: { height: 28, paddingLeft: 8, paddingRight: 8 } },
  { cls: "ndx-input--lg", html: `<input class="nd-input ndx-input--lg">`, want: { height: 40, fontSize: 14 } },
  { cls: "ndx-search--sm", html: `<div class="nd-search ndx-search--sm"><svg></svg></div>`, want: { height: 28 } },
  { cls: "ndx-search--sm", name: "ndx-search--sm icon", html: `<div class="nd-search ndx-search--sm"><svg class="i"></svg></div>`, at: ".i", want: { width: 14, height: 14 } },
  { cls: "ndx-textarea", html: `<textarea class="nd-input ndx-textarea"></textarea>`, want: { minHeight: 64, lineRatio: 1.45 } },
  { cls: "ndx-field-error", html: `<p class="ndx-field-error"><svg></svg>Wrong</p>`, want: { fontSize: 12 } },
  { cls: "ndx-field-error", name: "ndx-field-error icon", html: `<p class="ndx-field-error"><svg class="i"></svg>Wrong</p>`, at: ".i", want: { width: 13, height: 13 } },
  { cls: "nd-check", html: `<span class="nd-check ndx-check"></span>`, want: { width: 16, height: 16, borderTopLeftRadius: 4, borderTopWidth: 1 } },
  { cls: "nd-check", name: "nd-check hit area", html: `<span class="nd-check ndx-check"></span>`, pseudo: "::after", want: { top: -8, bottom: -8, left: -12, right: -12 } },
  { cls: "nd-check", name: "nd-check ticked", html: `<span class="nd-check ndx-check" data-checked></span>`, pseudo: "::before", want: { width: 8, height: 4, rotate: -45 } },
  { cls: "nd-check", name: "nd-check indeterminate", html: `<span class="nd-check ndx-check" data-indeterminate></span>`, pseudo: "::before", want: { width: 8, height: 1.5 } },
  { cls: "ndx-switch", html: `<span class="ndx-switch"><span></span></span>`, want: { width: 32, height: 18, paddingTop: 1, paddingLeft: 1, borderTopLeftRadius: 999 } },
  { cls: "ndx-switch", name: "ndx-switch thumb on", html: `<span class="ndx-switch" data-checked><span class="t"></span></span>`, at: ".t", want: { width: 14, height: 14, translateX: 14 } },
  { cls: "ndx-switch", name: "ndx-switch hit area", html: `<span class="ndx-switch"><span></span></span>`, pseudo: "::after", want: { top: -8, bottom: -8, left: -12, right: -12 } },
  { cls: "ndx-switch--sm", html: `<span class="ndx-switch ndx-switch--sm"><span></span></span>`, want: { width: 24, height: 14 } },
  { cls: "ndx-switch--sm", name: "ndx-switch--sm thumb on", html: `<span class="ndx-switch ndx-switch--sm" data-checked><span class="t"></span></span>`, at: ".t", want: { width: 10, height: 10, translateX: 10 } },
  { cls: "ndx-radio", html: `<input type="radio" class="ndx-radio">`, want: { width: 16, height: 16 } },
  { cls: "ndx-chip", html: `<span class="ndx-chip">bass</span>`, want: { height: 20, paddingTop: 0, paddingLeft: 6, paddingRight: 6, borderTopLeftRadius: 4, fontSize: 12 } },
  { cls: "ndx-chip--found", html: `<span class="ndx-chip ndx-chip--found" data-tag="nothing">bass</span>`, want: { borderTopStyle: "dashed", backgroundColor: "rgba(0, 0, 0, 0)", color: "rgb(138, 138, 138)", borderTopColor: "rgb(58, 58, 58)" } },
  { cls: "nd-kbd", html: `<kbd class="nd-kbd">K</kbd>`, want: { height: 20, borderTopLeftRadius: 4, fontSize: 11, fontFamily: MONO } },
  { cls: "nd-count", html: `<span class="nd-count">4</span>`, want: { height: 20, borderTopLeftRadius: 4, fontSize: 11, fontFamily: MONO } },
  { cls: "ndx-floating", html: `<div class="ndx-floating">Menu</div>`, want: { borderTopLeftRadius: 7, borderTopWidth: 1 } },
  { cls: "ndx-floating--panel", html: `<div class="ndx-floating ndx-floating--panel">Panel</div>`, want: { borderTopLeftRadius: 10 } },
  { cls: "ndx-tooltip", html: `<div class="ndx-floating ndx-tooltip">Tip</div>`, want: { paddingTop: 8, paddingBottom: 8, paddingLeft: 12, paddingRight: 12, fontSize: 12, lineHeight: 16.8 } },
  { cls: "nd-meter", html: `<div class="nd-meter"></div>`, want: { width: 84, height: 5, borderTopLeftRadius: 999 } },
  { cls: "nd-meter", name: "nd-meter fill", html: `<div class="nd-meter"></div>`, pseudo: "::before", want: { width: 42 } },
  { cls: "ndx-meter--indeterminate", html: `<div class="nd-meter ndx-meter--indeterminate"></div>`, pseudo: "::before", want: { width: 84 * 0.3, animationTimingFunction: "linear", animationIterationCount: "infinite" } },
  { cls: "ndx-slider__track", html: `<div class="ndx-slider__track"></div>`, want: { height: 5, borderTopLeftRadius: 999 } },
  { cls: "ndx-slider__thumb", html: `<div class="ndx-slider__thumb"></div>`, want: { width: 12, height: 12, borderTopWidth: 2 } },
  { cls: "ndx-slider__thumb", name: "ndx-slider__thumb dragged", html: `<div class="ndx-slider__thumb" data-dragging></div>`, want: { outlineWidth: 3 } },
  { cls: "ndx-scrub-chip", html: `<div style="position:relative;margin-top:40px;height:10px"><div class="ndx-scrub-chip" data-shown>1:02</div></div>`, want: { height: 20, fontSize: 11, fontFamily: MONO, fontVariantNumeric: "tabular-nums", gapAbove: 6, opacity: "1" } },
  { cls: "ndx-scrub-chip", name: "ndx-scrub-chip hidden", html: `<div style="position:relative"><div class="ndx-scrub-chip">1:02</div></div>`, want: { opacity: "0" } },
  { cls: "ndx-scrub-chip", name: "ndx-scrub-chip tick", html: `<div style="position:relative;margin-top:40px"><div class="ndx-scrub-chip" data-shown>1:02</div></div>`, pseudo: "::after", want: { width: 1, height: 6 } },
  { cls: "ndx-tr", html: `<div class="ndx-tr" aria-selected="true" style="height:32px"></div>`, want: { borderBottomWidth: 1 } },
  { cls: "ndx-tr", name: "ndx-tr accent bar", html: `<div class="ndx-tr" aria-selected="true" style="height:32px"></div>`, pseudo: "::before", want: { width: 2, opacity: "1" } },
  { cls: "ndx-table", html: `<div class="ndx-table"></div>`, want: { borderTopWidth: 1 } },
  { cls: "ndx-thead", html: `<div class="ndx-thead">Name</div>`, want: { fontSize: 12 } },
  { cls: "ndx-th", html: `<div class="ndx-th"><svg class="i"></svg></div>`, at: ".i", want: { width: 12, height: 12 } },
  { cls: "ndx-row-card", html: `<div class="ndx-row-card"><img class="ndx-cover--flush" alt=""></div>`, want: { height: 98, borderTopLeftRadius: 10, borderTopWidth: 1 } },
  { cls: "ndx-cover--flush", html: `<div class="ndx-row-card"><img class="ndx-cover--flush" alt=""></div>`, want: { width: 96, height: 96 } },
  { cls: "ndx-nav-item", html: `<div style="width:240px"><button class="nd-nav-item ndx-nav-item">Projects</button></div>`, want: { boxW: 240 } },
  { cls: "ndx-nav-item--compact", html: `<button class="nd-nav-item ndx-nav-item ndx-nav-item--compact"><svg></svg><span class="nd-count">3</span></button>`, want: { height: 30 } },
  { cls: "ndx-nav-item--compact", name: "ndx-nav-item--compact icon", html: `<button class="nd-nav-item ndx-nav-item ndx-nav-item--compact"><svg class="i"></svg></button>`, at: ".i", want: { width: 14, height: 14 } },
  { cls: "ndx-nav-item--compact", name: "ndx-nav-item--compact count", html: `<button class="nd-nav-item ndx-nav-item ndx-nav-item--compact"><span class="nd-count c">3</span></button>`, at: ".c", want: { height: 18 } },
  { cls: "ndx-nav-heading", html: `<div class="nd-nav-heading ndx-nav-heading">Library</div>`, want: { minHeight: 32 } },
  { cls: "ndx-well", html: `<div class="ndx-well">/Music</div>`, want: { minHeight: 34 } },
  { cls: "ndx-well--block", html: `<div class="ndx-well ndx-well--block">/Music</div>`, want: { paddingTop: 12, paddingBottom: 12, paddingLeft: 12, paddingRight: 12, userSelect: "text" } },
  { cls: "ndx-link", html: `<button class="ndx-link">Open</button>`, want: { textUnderlineOffset: 2, textDecorationLine: "underline" } },
  { cls: "ndx-split", name: "ndx-split first", html: `<div class="ndx-split"><button class="nd-btn a">Install</button><button class="nd-btn b">v</button></div>`, at: ".a", want: { borderTopLeftRadius: 7, borderTopRightRadius: 0, borderBottomRightRadius: 0 } },
  { cls: "ndx-split", name: "ndx-split second", html: `<div class="ndx-split"><button class="nd-btn a">Install</button><button class="nd-btn b">v</button></div>`, at: ".b", want: { borderTopLeftRadius: 0, borderBottomLeftRadius: 0, borderTopRightRadius: 7 } },
  { cls: "ndx-hatched", html: `<div class="ndx-hatched">x</div>`, want: { borderTopStyle: "dashed", borderTopWidth: 1 } },
  { cls: "ndx-settings-panel", html: `<section class="nd-panel ndx-settings-panel">x</section>`, want: { scrollMarginTop: 20 } },
  { cls: "ndx-sidebar--rail", html: `<nav class="nd-sidebar ndx-sidebar--rail"></nav>`, want: { paddingLeft: 10 } },

  // The feature classes' fixed measures.
  { cls: "ndx-tour", html: `<div class="ndx-tour"></div>`, want: { position: "fixed", zIndex: "40" } },
  { cls: "ndx-tour__spot", html: `<div class="ndx-tour"><div class="ndx-tour__spot" style="left:10px;top:10px;width:50px;height:20px"></div></div>`, want: { borderTopLeftRadius: 10, spreads: [1, 4000] } },
  { cls: "ndx-tour__card", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card"></div></div>`, want: { width: 320, paddingTop: 14, paddingRight: 16, paddingBottom: 12, paddingLeft: 16 } },
  { cls: "ndx-tour__card", name: "ndx-tour__card arrow below its target", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card" data-side="below"></div></div>`, pseudo: "::before", want: { width: 10, height: 10, rotate: 45, top: -6, left: 22 } },
  { cls: "ndx-tour__card", name: "ndx-tour__card arrow at --ndx-tour-px", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card" data-side="below" style="--ndx-tour-px:140px"></div></div>`, pseudo: "::before", want: { left: 140 } },
  { cls: "ndx-tour__card", name: "ndx-tour__card arrow right of its target", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card" data-side="right"></div></div>`, pseudo: "::before", want: { width: 10, top: 20, left: -6 } },
  { cls: "ndx-tour__card", name: "ndx-tour__card arrow left of its target", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card" data-side="left"></div></div>`, pseudo: "::before", want: { width: 10, top: 20, right: -6 } },
  { cls: "ndx-tour__dot", html: `<span class="ndx-tour__dot"></span>`, want: { width: 5, height: 5 } },
  { cls: "ndx-tour__done", html: `<div class="ndx-tour"><div class="ndx-floating ndx-floating--panel ndx-tour__card ndx-tour__done"></div></div>`, want: { width: 380 } },
  { cls: "ndx-tour-offer", html: `<div class="ndx-floating ndx-floating--panel ndx-tour-offer"></div>`, want: { position: "fixed", right: 20, bottom: 20, width: 324 } },
  { cls: "ndx-tour-offer__drain", html: `<div class="ndx-floating ndx-floating--panel ndx-tour-offer"><div class="ndx-tour-offer__drain"></div></div>`, want: { height: 2 } },
  { cls: "ndx-crate", html: `<div class="ndx-crate"></div>`, want: { position: "fixed", zIndex: "30" } },
  { cls: "ndx-crate__panel", html: `<div class="ndx-crate" style="inset:0"><div class="ndx-crate__panel"></div></div>`, want: { top: 10, left: 16, right: 16 } },
  { cls: "ndx-crate__head", html: `<div class="ndx-crate__head"></div>`, want: { height: 46 } },
  { cls: "ndx-crate__reel", html: `<div class="ndx-crate__reel"></div>`, want: { height: 144 } },
  { cls: "ndx-crate__strip", html: `<div class="ndx-crate__reel"><div class="ndx-crate__strip"></div></div>`, want: { top: 36 } },
  { cls: "ndx-crate__tile", html: `<div class="ndx-crate__strip"><div class="ndx-crate__tile"></div></div>`, want: { width: 168, height: 72, marginRight: 8 } },
  { cls: "ndx-crate__marker", html: `<div class="ndx-crate__reel"><div class="ndx-crate__marker"></div></div>`, want: { width: 2 } },
  { cls: "ndx-crate__foot", html: `<div class="ndx-crate__foot"></div>`, want: { height: 64 } },
  { cls: "ndx-cine", html: `<div class="ndx-cine"></div>`, want: { position: "fixed", zIndex: "30", borderTopLeftRadius: 20, borderTopRightRadius: 20, borderBottomLeftRadius: 0, borderTopWidth: 1 } },
  { cls: "ndx-cine__tag", html: `<span class="ndx-cine__tag">120 BPM</span>`, want: { height: 28 } },
  { cls: "ndx-cine__title", html: `<span class="ndx-cine__title">Set</span>`, want: { fontSize: 30, fontWeight: "600" } },
  { cls: "ndx-cine__figure", html: `<span class="ndx-cine__figure">128</span>`, want: { fontSize: 19, fontFamily: MONO } },
  { cls: "ndx-cine__progress", html: `<div class="ndx-cine__progress"></div>`, want: { width: 84, height: 3 } },
  { cls: "ndx-wheel", html: `<div class="ndx-wheel"></div>`, want: { position: "fixed", zIndex: "40" } },
  { cls: "ndx-zuvir__scrim", html: `<div class="ndx-wheel"><div class="ndx-zuvir__scrim"></div></div>`, want: { animationDuration: "0.24s", animationTimingFunction: "cubic-bezier(0.22, 1, 0.36, 1)" } },
  { cls: "ndx-zuvir__box", html: `<div class="ndx-wheel"><div class="ndx-zuvir__box"></div></div>`, want: { animationDuration: "0.24s", animationTimingFunction: "cubic-bezier(0.22, 1, 0.36, 1)" } },
  { cls: "ndx-chain-tile", html: `<div class="ndx-chain-tile">Serum</div>`, want: { backgroundColor: "rgb(38, 38, 38)", borderTopColor: "rgb(58, 58, 58)", borderTopStyle: "solid" } },
  { cls: "ndx-chain-tile--live", html: `<div class="ndx-chain-tile ndx-chain-tile--live">EQ Eight</div>`, want: { backgroundColor: "rgb(18, 18, 18)", borderTopColor: "rgb(44, 44, 44)", color: "rgb(138, 138, 138)" } },
  { cls: "ndx-chain-tile--missing", html: `<div class="ndx-chain-tile ndx-chain-tile--missing">Gone</div>`, want: { borderTopStyle: "dashed", borderTopColor: "rgb(224, 180, 58)", hatched: true } },
  { cls: "ndx-chain-swatch", html: `<span class="ndx-chain-swatch"></span>`, want: { width: 18, height: 12, backgroundColor: "rgb(38, 38, 38)" } },
  { cls: "ndx-chain-swatch", name: "ndx-chain-swatch live", html: `<span class="ndx-chain-swatch ndx-chain-swatch--live"></span>`, want: { width: 18, height: 12, backgroundColor: "rgb(18, 18, 18)" } },
  { cls: "ndx-chain-swatch", name: "ndx-chain-swatch missing", html: `<span class="ndx-chain-swatch ndx-chain-swatch--missing"></span>`, want: { width: 18, height: 12, borderTopStyle: "dashed", hatched: true } },
  { cls: "ndx-hero-banner", html: `<section class="ndx-hero-banner"></section>`, want: { boxH: 320 } },
  { cls: "ndx-plate", html: `<section class="ndx-hero-banner" style="width:900px"><div class="ndx-plate"><p>A plate whose text runs on past the width a plate may take in the banner</p></div></section>`, want: { fromLeft: 20, fromBottom: 20, maxWidth: "280px", boxW: 280 } },
  { cls: "ndx-genre-title", html: `<h1 class="ndx-genre-title">Vocals</h1>`, want: { fontSize: 32, fontWeight: "500" } },
  { cls: "ndx-ready__title", html: `<h1 class="ndx-ready__title">Your library is ready!</h1>`, want: { fontSize: 40, fontWeight: "500", lineHeight: 44 } },
  { cls: "ndx-ready__rise", html: `<div class="ndx-ready__rise" style="--ndx-rise-at: 0.32s"></div>`, want: { animationName: "reveal-hero", animationDuration: "0.24s", animationTimingFunction: "cubic-bezier(0.22, 1, 0.36, 1)", animationDelay: "0.32s" } },
];

/** Renders every row in the page and answers each departure as "row: measure is X, wants Y". */
function departures(page, rows) {
  return page.evaluate(
    ({ rows, MONO }) => {
      const norm = (s) => s.replace(/["'\s]/g, "");
      const mono = norm(getComputedStyle(document.documentElement).getPropertyValue("--nd-font-mono"));
      const px = (v) => (v === "none" || v === "auto" || v === "" ? NaN : parseFloat(v));
      const host = document.createElement("div");
      host.style.cssText = "position:absolute;left:0;top:0;width:1200px;z-index:100000;";
      document.body.append(host);
      const out = [];
      try {
        for (const row of rows) {
          host.innerHTML = row.html;
          const el = row.at ? host.querySelector(row.at) : host.querySelector(`.${CSS.escape(row.cls)}`);
          const label = row.name ?? row.cls;
          if (!el) {
            out.push(`${label}: nothing drawn`);
            continue;
          }
          const cs = getComputedStyle(el, row.pseudo ?? null);
          const box = el.getBoundingClientRect();
          const parent = el.parentElement.getBoundingClientRect();
          const pcs = getComputedStyle(el.parentElement);
          const matrix = cs.transform && cs.transform !== "none" ? new DOMMatrixReadOnly(cs.transform) : new DOMMatrixReadOnly();
          const derived = {
            boxW: () => box.width,
            boxH: () => box.height,
            firstColumn: () => px(cs.gridTemplateColumns.split(" ")[0]),
            toRight: () => parent.right - px(pcs.paddingRight) - px(pcs.borderRightWidth) - box.right,
            rotate: () => (cs.rotate && cs.rotate !== "none" ? parseFloat(cs.rotate) : Math.round((Math.atan2(matrix.b, matrix.a) * 180) / Math.PI)),
            lineRatio: () => Math.round((px(cs.lineHeight) / px(cs.fontSize)) * 100) / 100,
            fromLeft: () => box.left - parent.left,
            fromBottom: () => parent.bottom - box.bottom,
            gapAbove: () => parent.top - box.bottom,
            translateX: () => px(cs.translate.split(" ")[0]) || matrix.e,
            spreads: () => [...cs.boxShadow.matchAll(/\)\s*(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px/g)].map((m) => Number(m[4])),
            hatched: () => cs.backgroundImage.includes("repeating-linear-gradient"),
          };
          for (const [prop, want] of Object.entries(row.want)) {
            const got = derived[prop] ? derived[prop]() : cs[prop];
            let same;
            if (want === MONO) same = norm(String(got)) === mono;
            else if (Array.isArray(want)) same = JSON.stringify(got) === JSON.stringify(want);
            else if (typeof want === "number") same = Math.abs((typeof got === "number" ? got : px(got)) - want) < 0.05;
            else same = got === want;
            if (!same) out.push(`${label}: ${prop} is ${JSON.stringify(got)}, wants ${JSON.stringify(want)}`);
          }
        }
      } finally {
        host.remove();
      }
      return out;
    },
    { rows, MONO },
  );
}

export const flows = [
  {
    name: "style classes: every class the pages draw with has its measures in the real style sheet",
    async run(page, url) {
      await openOn(page, url, "plugins");
      const wrong = await departures(page, CLASSES);
      // Every departure is listed, not only the first lines the runner keeps of a failure.
      for (const w of wrong) console.log(`     ${w}`);
      if (wrong.length > 0) throw new Error(`${wrong.length} departures, listed above`);
    },
  },
  {
    name: "style classes: the Collections banner, its featured plate and a genre's title as the test catalogue draws them, wide and narrow",
    needs: ["catalogue_status", "catalogue_connect", "catalogue_refresh", "catalogue_items"],
    realOnly: true,
    devProgram: true,
    async run(page, url) {
      await openOn(page, url, "collections");
      await page.getByRole("button", { name: "Connect" }).click();
      const plate = page.getByTestId("featured-plate");
      await plate.getByRole("button", { name: /^Install all/ }).waitFor({ timeout: 60000 });
      const measure = () =>
        page.evaluate(() => {
          const banner = document.querySelector("[data-testid=arc-banner]");
          const plate = document.querySelector("[data-testid=featured-plate]");
          const canvas = banner.querySelector("canvas");
          const b = banner.getBoundingClientRect();
          const p = plate.getBoundingClientRect();
          return {
            classes: [banner.classList.contains("ndx-hero-banner"), plate.classList.contains("ndx-plate")],
            height: b.height,
            // The drawing is scaled by the height it is painted for: the canvas's own pixels over the pixel ratio.
            drawn: [canvas.width / devicePixelRatio, canvas.height / devicePixelRatio],
            banner: [b.width, b.height],
            plate: { left: p.left - b.left, bottom: b.bottom - p.bottom, width: p.width },
          };
        });
      const check = (m, where) => {
        const wrong = [];
        if (!m.classes.every(Boolean)) wrong.push(`classes ${JSON.stringify(m.classes)}`);
        if (m.height !== 320) wrong.push(`banner ${m.height} high`);
        if (Math.abs(m.drawn[0] - m.banner[0]) > 1 || Math.abs(m.drawn[1] - m.banner[1]) > 1) wrong.push(`drawn for ${m.drawn.join(" × ")} in a banner of ${m.banner.join(" × ")}`);
        if (m.plate.left !== 20 || m.plate.bottom !== 20) wrong.push(`plate ${m.plate.left} from the left, ${m.plate.bottom} from the bottom`);
        if (m.plate.width > 280) wrong.push(`plate ${m.plate.width} wide`);
        if (wrong.length) throw new Error(`${where}: ${wrong.join("; ")}`);
      };
      await page.waitForTimeout(1500);
      check(await measure(), "at the default window");
      await shot(page, "styles-collections-banner.png");
      await page.setViewportSize({ width: 900, height: 834 });
      await until("the banner redrawn at the narrow width", 10000, async () => {
        const m = await measure();
        return Math.abs(m.drawn[0] - m.banner[0]) <= 1 && m;
      });
      check(await measure(), "at a narrow window");
      await page.waitForTimeout(800);
      await shot(page, "styles-collections-banner-narrow.png");
      await page.setViewportSize({ width: 1457, height: 834 });

      await page.getByRole("region", { name: "Genres" }).getByRole("button", { name: /^Vocals/ }).click();
      const title = page.getByRole("heading", { level: 1, name: "Vocals" });
      await title.waitFor({ timeout: 10000 });
      const look = await title.evaluate((h) => ({ has: h.classList.contains("ndx-genre-title"), size: getComputedStyle(h).fontSize, weight: getComputedStyle(h).fontWeight }));
      if (!look.has || look.size !== "32px" || look.weight !== "500") throw new Error(`the genre title: ${JSON.stringify(look)}`);
      await shot(page, "styles-collections-genre.png");
    },
  },
];
