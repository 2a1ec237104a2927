#include "QuorvelleZuvir/SymbolIcon.hpp"

#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

#include "QuorvelleZuvir/Symbols.hpp"

namespace QuorvelleZuvir {

namespace {

class PathReader {
 public:
  explicit PathReader(std::string_view data) : data_(data) {}

  bool atEnd() {
    skipSeparators();
    return at_ >= data_.size();
  }
  std::optional<char> command() {
    skipSeparators();
    if (at_ < data_.size() && std::isalpha(static_cast<unsigned char>(data_[at_]))) return data_[at_++];
    return std::nullopt;
  }
  bool nextIsNumber() {
    skipSeparators();
    if (at_ >= data_.size()) return false;
    const char c = data_[at_];
    return c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c));
  }
  std::optional<double> number() {
    skipSeparators();
    if (at_ < data_.size() && data_[at_] == '+') ++at_;
    double value = 0;
    const auto [end, error] = std::from_chars(data_.data() + at_, data_.data() + data_.size(), value);
    if (error != std::errc()) return std::nullopt;
    at_ = static_cast<std::size_t>(end - data_.data());
    return value;
  }

 private:
  void skipSeparators() {
    while (at_ < data_.size() && (std::isspace(static_cast<unsigned char>(data_[at_])) || data_[at_] == ',')) ++at_;
  }
  std::string_view data_;
  std::size_t at_ = 0;
};

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// An elliptical arc from the current point to `to`, as SVG gives it:
// radii, the x axis's rotation in degrees, and the two flags.
void arcTo(QPainterPath& path, QPointF to, double rx, double ry, double rotation, bool large, bool sweep) {
  const QPointF from = path.currentPosition();
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (from == to) return;
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotation * std::numbers::pi / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  // The midpoint in the ellipse's own axes.
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  // Radii too small to reach are scaled up until they just do.
  const double reach = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (reach > 1) {
    rx *= std::sqrt(reach);
    ry *= std::sqrt(reach);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = std::sqrt(std::max(0.0, num / den));
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = c * cx1 - s * cy1 + (from.x() + to.x()) / 2;
  const double cy = s * cx1 + c * cy1 + (from.y() + to.y()) / 2;
  const double start = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double span = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - start;
  if (sweep && span < 0) span += 2 * std::numbers::pi;
  if (!sweep && span > 0) span -= 2 * std::numbers::pi;

  // Drawn unrotated about the centre, then turned into place. Qt counts
  // angles counter-clockwise on screen, SVG clockwise.
  QPainterPath arc;
  const QRectF box(-rx, -ry, 2 * rx, 2 * ry);
  arc.arcMoveTo(box, -degrees(start));
  arc.arcTo(box, -degrees(start), -degrees(span));
  const QPainterPath placed = QTransform().translate(cx, cy).rotateRadians(phi).map(arc);
  for (int i = 1; i < placed.elementCount(); ++i) {
    const auto e = placed.elementAt(i);
    if (e.type == QPainterPath::CurveToElement) {
      path.cubicTo(e, placed.elementAt(i + 1), placed.elementAt(i + 2));
      i += 2;
    } else {
      path.lineTo(e);
    }
  }
  path.lineTo(to);  // exactly where it should end
}

// One path being read: the pen's state between commands, one method for the
// straight commands and one for the curved.
class PathBuilder {
 public:
  explicit PathBuilder(std::string_view data) : in_(data) {}

  QPainterPath read() {
    while (!in_.atEnd()) {
      if (const auto c = in_.command()) {
        current_ = *c;
      } else if (current_ == 0 || current_ == 'Z' || current_ == 'z') {
        break;  // numbers with no command to take them
      }
      relative_ = std::islower(static_cast<unsigned char>(current_));
      here_ = path_.currentPosition();
      origin_ = relative_ ? here_ : QPointF();
      const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(current_)));
      cubic_.reset();
      quad_.reset();
      const bool drawn = std::string_view("MLHVZ").find(kind) != std::string_view::npos ? straight(kind) : curved(kind);
      if (!drawn) return path_;
      lastCubic_ = cubic_;
      lastQuad_ = quad_;
      if ((current_ == 'Z' || current_ == 'z') && in_.nextIsNumber()) break;
    }
    return path_;
  }

 private:
  bool point(QPointF& out) {
    const auto x = in_.number();
    const auto y = x ? in_.number() : std::nullopt;
    if (!y) return false;
    out = origin_ + QPointF(*x, *y);
    return true;
  }
  QPointF mirrored(const std::optional<QPointF>& control) const { return control ? 2 * here_ - *control : here_; }

  // M, L, H, V and Z; false where the data ends too soon.
  bool straight(char kind) {
    switch (kind) {
      case 'M': {
        QPointF p;
        if (!point(p)) return false;
        path_.moveTo(p);
        start_ = p;
        current_ = relative_ ? 'l' : 'L';  // further pairs draw lines
        return true;
      }
      case 'L': {
        QPointF p;
        if (!point(p)) return false;
        path_.lineTo(p);
        return true;
      }
      case 'H': {
        const auto x = in_.number();
        if (!x) return false;
        path_.lineTo((relative_ ? here_.x() : 0) + *x, here_.y());
        return true;
      }
      case 'V': {
        const auto y = in_.number();
        if (!y) return false;
        path_.lineTo(here_.x(), (relative_ ? here_.y() : 0) + *y);
        return true;
      }
      default:  // 'Z'
        path_.closeSubpath();
        path_.moveTo(start_);
        return true;
    }
  }

  // C, S, Q, T and A; false where the data ends too soon or the command is unknown.
  bool curved(char kind) {
    switch (kind) {
      case 'C': {
        QPointF a, b, p;
        if (!point(a) || !point(b) || !point(p)) return false;
        path_.cubicTo(a, b, p);
        cubic_ = b;
        return true;
      }
      case 'S': {
        QPointF b, p;
        if (!point(b) || !point(p)) return false;
        path_.cubicTo(mirrored(lastCubic_), b, p);
        cubic_ = b;
        return true;
      }
      case 'Q': {
        QPointF a, p;
        if (!point(a) || !point(p)) return false;
        path_.quadTo(a, p);
        quad_ = a;
        return true;
      }
      case 'T': {
        QPointF p;
        if (!point(p)) return false;
        const QPointF a = mirrored(lastQuad_);
        path_.quadTo(a, p);
        quad_ = a;
        return true;
      }
      case 'A': {
        const auto rx = in_.number(), ry = rx ? in_.number() : std::nullopt, turn = ry ? in_.number() : std::nullopt,
                   large = turn ? in_.number() : std::nullopt, sweep = large ? in_.number() : std::nullopt;
        QPointF p;
        if (!sweep || !point(p)) return false;
        arcTo(path_, p, *rx, *ry, *turn, *large != 0, *sweep != 0);
        return true;
      }
      default:
        return false;
    }
  }

  QPainterPath path_;
  PathReader in_;
  QPointF start_;
  // The last control point of a cubic (for S) and of a quadratic (for T):
  // a smooth segment mirrors it about the current point, and starts from the
  // current point itself after a segment of another kind.
  std::optional<QPointF> lastCubic_, lastQuad_;
  // What this segment leaves for the next.
  std::optional<QPointF> cubic_, quad_;
  char current_ = 0;
  bool relative_ = false;
  QPointF here_, origin_;
};

}  // namespace

QPainterPath svgPath(std::string_view data) { return PathBuilder(data).read(); }

namespace {

QIcon drawnIcon(std::string_view name, const QColor& color, int size) {
  const auto drawing = Symbols::drawing(name);
  if (!drawing) return {};
  const QPainterPath fill = svgPath(drawing->fill), stroke = svgPath(drawing->stroke);
  QIcon icon;
  for (const int scale : {1, 2}) {
    QPixmap pixmap(size * scale, size * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size * scale / 24.0, size * scale / 24.0);
    QPainterPath filled = fill;
    filled.setFillRule(Qt::OddEvenFill);
    p.fillPath(filled, color);
    p.strokePath(stroke, QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.end();
    pixmap.setDevicePixelRatio(scale);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// More than the symbols, colours and sizes the program draws at once.
constexpr std::size_t drawnIconsKept = 512;

}  // namespace

QIcon symbolIcon(std::string_view name, const QColor& color, int size) {
  // The table and the sidebar ask for their icons on every paint and every
  // redraw. Qt keeps what it scales or tints of an icon in its pixmap cache
  // under that icon's own key, so a fresh icon each time would leave a new
  // entry per row painted; the same icon again finds its entry.
  using Key = std::tuple<std::string, quint64, int>;
  static auto* drawn = new std::map<Key, QIcon>;  // lives as long as the program
  Key key{std::string(name), static_cast<quint64>(color.rgba64()), size};
  if (const auto found = drawn->find(key); found != drawn->end()) return found->second;
  QIcon icon = drawnIcon(name, color, size);
  if (drawn->size() >= drawnIconsKept) drawn->clear();
  drawn->emplace(std::move(key), icon);
  return icon;
}

}  // namespace QuorvelleZuvir
