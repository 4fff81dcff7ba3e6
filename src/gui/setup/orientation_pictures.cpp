#include "gui/setup/orientation_pictures.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>

#include "gui/project_fonts.h"

namespace qrp::gui::setup {

namespace {

// A sheet with a turned-down corner, lines of text and a large letter A that
// shows which way up the page is read.
QPixmap PagePicture(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const int fold = 14;
    const QRect sheet(2, 2, width - 6, height - 6);
    // Shadow, then the sheet with its corner cut.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x80, 0x80));
    p.drawRect(sheet.translated(3, 3));
    const QPolygon outline({sheet.topLeft(), QPoint(sheet.right() - fold, sheet.top()),
                            QPoint(sheet.right(), sheet.top() + fold), sheet.bottomRight(),
                            sheet.bottomLeft()});
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawPolygon(outline);
    const QPolygon corner({QPoint(sheet.right() - fold, sheet.top()),
                           QPoint(sheet.right() - fold, sheet.top() + fold),
                           QPoint(sheet.right(), sheet.top() + fold)});
    p.setBrush(QColor(0xD8, 0xD8, 0xD8));
    p.drawPolygon(corner);

    // Lines of text below the letter.
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
    const int left = sheet.left() + 8, right = sheet.right() - 8;
    for (int y = sheet.top() + sheet.height() / 2 + 6; y < sheet.bottom() - 6; y += 6)
        p.drawLine(left, y, right, y);

    QFont letter = ProjectFont("Arial", sheet.height() / 2 - 6);
    letter.setBold(true);
    p.setFont(letter);
    p.setPen(QColor(0x20, 0x40, 0x90));
    p.drawText(QRect(sheet.left(), sheet.top() + 4, sheet.width() - fold, sheet.height() / 2),
               Qt::AlignCenter, QStringLiteral("A"));
    return pixmap;
}

}  // namespace

QPixmap PortraitPagePicture() {
    return PagePicture(87, 116);
}

QPixmap LandscapePagePicture() {
    return PagePicture(115, 86);
}

}  // namespace qrp::gui::setup
