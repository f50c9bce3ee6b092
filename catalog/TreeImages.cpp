/*
 * Maps an item's type code to one of four small icons and sets that icon on a tree node. The icons
 * are drawn once with QPainter into 16×16 transparent pixmaps on the first call of treeImages and
 * shared afterwards. imageIndexForType picks the index, and applyTreeImage checks it against the
 * list before using it.
 */
#include "catalog/TreeImages.h"

#include "catalog/NodeData.h"
#include "store/TypeCode.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tallowmere {

// Text gives 1, the page and directory kinds give 2, and the archive kinds give 3. Any other code
// is returned as it stands, so applyTreeImage uses it only when it falls in 0 to 3 and otherwise
// leaves the icon empty.
int imageIndexForType(const QString& typeCode)
{
    const int code = toIntOr0(typeCode);
    switch (code) {
    case kTypeText:
        return 1;
    case kTypePage:
    case kTypeCapturedPage:
    case kTypePageDotFiles:
    case kTypeDirectory:
    case kTypePageWaiting:
    case kTypePageUnderscoreFiles:
    case kTypePageDotFilesWaiting:
    case kTypePageUnderscoreFilesWaiting:
        return 2;
    case kTypeArchive:
    case kTypeCapturedArchive:
    case kTypeArchiveWaiting:
        return 3;
    default:
        return code;
    }
}

namespace {

// A sheet of paper with a folded corner: the base of every image.
void drawSheet(QPainter& p, const QColor& fill)
{
    // The coordinates sit on half pixels so that the one-pixel antialiased outline lands on pixel
    // centres instead of blurring over two.
    QPainterPath sheet;
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(10.5, 0.5);
    sheet.lineTo(13.5, 3.5);
    sheet.lineTo(13.5, 15.5);
    sheet.lineTo(2.5, 15.5);
    sheet.closeSubpath();
    p.setPen(QColor(90, 90, 90));
    p.setBrush(fill);
    p.drawPath(sheet);
    // These two lines draw the fold, from the cut corner down and then across to the right edge.
    p.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
    p.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));
}

void drawGlobe(QPainter& p, const QRectF& r, const QColor& sea)
{
    p.setPen(QColor(20, 70, 140));
    p.setBrush(sea);
    p.drawEllipse(r);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() / 4, 0, -r.width() / 4, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

QIcon paint(int which)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case 0: // generic file
        drawSheet(p, QColor(235, 235, 235));
        break;
    case 1: // text page: lines of text
        drawSheet(p, Qt::white);
        p.setPen(QColor(60, 60, 160));
        // This draws five rules, at y 5, 7, 9, 11 and 13; the last one ends at 9.5, like the short
        // final line of a paragraph.
        for (int y = 5; y <= 13; y += 2)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(y == 13 ? 9.5 : 11.5, y + 0.5));
        break;
    case 2: // web page: a page with a globe
        drawSheet(p, Qt::white);
        drawGlobe(p, QRectF(3.5, 5.5, 9, 9), QColor(120, 180, 240));
        break;
    default: // web archive: a globe on a closed box
        p.setPen(QColor(120, 80, 20));
        p.setBrush(QColor(230, 190, 110));
        p.drawRect(QRectF(0.5, 8.5, 15, 7));
        p.drawLine(QPointF(0.5, 11.5), QPointF(15.5, 11.5));
        drawGlobe(p, QRectF(3.5, 0.5, 9, 9), QColor(120, 200, 140));
        break;
    }
    // The painter is ended before the pixmap is copied into the icon, so every stroke is in it.
    p.end();
    return QIcon(pm);
}

} // namespace

const QVector<QIcon>& treeImages()
{
    // As a function-local static, the list is built on the first call only and then shared by
    // every node.
    static const QVector<QIcon> images {paint(0), paint(1), paint(2), paint(3)};
    return images;
}

void applyTreeImage(QTreeWidgetItem* item)
{
    const TNodeData* data = nodeData(item);
    if (!data)
        return;
    const int index = imageIndexForType(data->typeid_);
    const auto& images = treeImages();
    item->setIcon(0, index >= 0 && index < images.size() ? images[index] : QIcon());
}

} // namespace tallowmere
