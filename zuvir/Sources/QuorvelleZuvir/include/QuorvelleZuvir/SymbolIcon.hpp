#pragma once
// The wheel's own symbols outside Qt Quick: their path data as painter
// paths, and icons of them for menus, pop-ups and labels.

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <string_view>

namespace QuorvelleZuvir {

// SVG path data (M, L, H, V, C, S, Q, T, A and Z, absolute and relative) as a
// painter path, smooth segments reflecting the last control point; reading
// stops at the first thing it does not understand.
QPainterPath svgPath(std::string_view data);

// The symbol in one colour, `size` pixels square (drawn for twice the
// density too); a null icon for a name without a drawing.
QIcon symbolIcon(std::string_view name, const QColor& color, int size = 16);

}  // namespace QuorvelleZuvir
