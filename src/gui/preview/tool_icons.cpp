/*
 * Paints the tool bar's icons as vector shapes into small pixmaps. ToolIcon calls Render once per
 * colour, Render opens a painter on a cleared pixmap, and Draw picks the shapes for the index,
 * with Page, Triangle and Magnifier as shared parts. These pass state on through the painter's pen
 * and brush, so the order of set and draw calls matters.
 */
#include "gui/preview/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace qrp::gui {

namespace {

constexpr int kWidth = 17;
constexpr int kHeight = 16;

// Leaves the ink pen and white brush set, so a caller that fills in ink next must change the
// brush.
void Page(QPainter &p, const QColor &ink, QRectF r) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
}

// Uses the pen and brush already set. The tip sits at height 8, midway between 3 and 13; a tipX
// below baseX points left, as 4.5 and 11.5 do for the previous page.
void Triangle(QPainter &p, double tipX, double baseX) {
    p.drawPolygon(QPolygonF({QPointF(tipX, 8), QPointF(baseX, 3), QPointF(baseX, 13)}));
}

void Magnifier(QPainter &p, const QColor &ink, bool plus) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(7, 6.5), 4.8, 4.8);
    p.setPen(QPen(ink, 1.4));
    p.drawLine(QPointF(4.8, 6.5), QPointF(9.2, 6.5));
    // The horizontal bar alone is a minus; the upright makes it a plus.
    if (plus)
        p.drawLine(QPointF(7, 4.3), QPointF(7, 8.7));
    p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.6, 10.1), QPointF(14.6, 14.1));
}

void Draw(QPainter &p, ToolIconIndex index, const QColor &ink) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
        case kIconPageSetup:
            Page(p, ink, QRectF(2.5, 1.5, 9, 12));
            p.setPen(QPen(ink, 1));
            // Rows 4, 7 and 10. The added half centres the 1-wide pen on a pixel row, so
            // antialiasing does not smear it over two.
            for (int y = 4; y <= 10; y += 3)
                p.drawLine(QPointF(4.5, y + 0.5), QPointF(9.5, y + 0.5));
            p.setBrush(ink);
            p.drawEllipse(QPointF(12.5, 11.5), 3, 3);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(12.5, 11.5), 1, 1);
            break;
        case kIconFirst:
        case kIconPrevious:
        case kIconNext:
        case kIconLast:
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Next and last mirror previous and first about x = 8.5, half the width: the bar from
            // 3 to 5 becomes 12 to 14 and the tip at 6 becomes 11.
            if (index == kIconFirst) {
                p.drawRect(QRectF(3, 3, 2, 10));
                Triangle(p, 6, 13);
            } else if (index == kIconPrevious) {
                Triangle(p, 4.5, 11.5);
            } else if (index == kIconNext) {
                Triangle(p, 12.5, 5.5);
            } else {
                Triangle(p, 11, 4);
                p.drawRect(QRectF(12, 3, 2, 10));
            }
            break;
        case kIconZoomOut:
        case kIconZoomIn:
            Magnifier(p, ink, index == kIconZoomIn);
            break;
        case kIconPageWidth:
            Page(p, ink, QRectF(1.5, 2.5, 14, 11));
            p.setPen(QPen(ink, 1.2));
            p.drawLine(QPointF(3.5, 8), QPointF(13.5, 8));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPolygon(QPolygonF({QPointF(2.5, 8), QPointF(5.5, 5.5), QPointF(5.5, 10.5)}));
            p.drawPolygon(QPolygonF({QPointF(14.5, 8), QPointF(11.5, 5.5), QPointF(11.5, 10.5)}));
            break;
        case kIconWholePage:
            Page(p, ink, QRectF(3.5, 1.5, 10, 13));
            p.setPen(QPen(ink, 1));
            for (int y = 4; y <= 12; y += 2)
                p.drawLine(QPointF(5.5, y + 0.5), QPointF(11.5, y + 0.5));
            break;
        case kIconColumns:
            Page(p, ink, QRectF(1.5, 2.5, 14, 11));
            p.setPen(QPen(ink, 1));
            p.drawLine(QPointF(6.2, 2.5), QPointF(6.2, 13.5));
            p.drawLine(QPointF(10.8, 2.5), QPointF(10.8, 13.5));
            p.setBrush(ink);
            p.drawRect(QRectF(1.5, 2.5, 14, 2.5));
            break;
        case kIconClose:
            Page(p, ink, QRectF(1.5, 1.5, 13, 13));
            // The cross is red in both colours; ink only draws the box.
            p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
            break;
    }
}

QPixmap Render(ToolIconIndex index, const QColor &ink) {
    QPixmap pixmap(kWidth, kHeight);
    // A new pixmap's contents are undefined, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Draw(painter, index, ink);
    return pixmap;
}

}  // namespace

QIcon ToolIcon(ToolIconIndex index) {
    QIcon icon;
    icon.addPixmap(Render(index, QColor(40, 60, 110)), QIcon::Normal);
    icon.addPixmap(Render(index, QColor(20, 110, 220)), QIcon::Active);
    return icon;
}

}  // namespace qrp::gui
