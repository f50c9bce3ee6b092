/*
 * Draws the program's icons in code and builds the fixed-size white "about" dialog. programIcon
 * paints one book picture on a 48-unit grid, once for each of seven pixel sizes, and gathers the
 * results in one QIcon. The dialog takes that icon at 41 pixels and sets it beside the bold
 * product name, above a read-only description and an OK button that accepts. printerIcon paints a
 * single 22-pixel picture for the tool bar.
 */
#include "app/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallowmere {

QIcon programIcon()
{
    // A candle-coloured book: drawn, so the program needs no image files.
    // Drawn for each size, so desktop and browser icons stay sharp.
    QIcon icon;
    // Each size is painted at its own resolution, so QIcon can choose the closest one. For sizes
    // between these, QIcon scales from a neighbouring pixmap.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // All coordinates below are on a 48-unit grid. At 16 pixels the factor is 16/48 = 1/3, so
        // the cover rect (8, 6, 32, 38) lands at about (2.7, 2, 10.7, 12.7).
        p.scale(size / 48.0, size / 48.0);
        p.setPen(QPen(QColor(80, 50, 20), 2));
        p.setBrush(QColor(196, 120, 40));
        p.drawRoundedRect(QRectF(8, 6, 32, 38), 3, 3);
        p.setBrush(QColor(250, 240, 215));
        p.drawRect(QRectF(12, 10, 24, 30));
        p.setPen(QPen(QColor(150, 110, 60), 1.5));
        // This draws four ruled lines, at y = 16, 22, 28 and 34, all within the page rect that
        // spans y 10 to 40.
        for (int y = 16; y <= 34; y += 6)
            p.drawLine(QPointF(15, y), QPointF(33, y));
        // The painter is ended before the pixmap is handed to the icon, so every stroke is in the
        // copy the icon keeps.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon printerIcon()
{
    // The style has no printer picture; this one matches the tool bar's size.
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    // With a 1-pixel pen, the .5 offsets put each stroke on whole pixel centres, so the edges stay
    // crisp at this unscaled size.
    p.drawRect(QRectF(6.5, 2.5, 9, 7)); // paper going in
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(QRectF(2.5, 8.5, 17, 8), 2, 2); // body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 13.5, 9, 6)); // printed sheet
    p.setPen(QColor(90, 90, 200));
    p.drawLine(QPointF(8, 16), QPointF(14, 16));
    p.drawLine(QPointF(8, 18), QPointF(12, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 60));
    // With no pen, the light is a plain filled dot without an outline.
    p.drawEllipse(QPointF(16.5, 11), 1, 1); // power light
    p.end();
    return QIcon(pm);
}

TForm_ImportD::TForm_ImportD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_ImportD"));
    setWindowTitle(QStringLiteral("关于"));
    // The fixed 308x300 size fits the 289-pixel memo plus the layout's 9-pixel side margins.
    setFixedSize(308, 300);
    // setWindowFlags replaces all flags, so Qt::Dialog must be given again. Only a title and a
    // close button are shown.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Without autofill, the white Window colour set below would not be painted behind the
    // children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFixedSize(41, 41);
    // 41 is not one of the painted sizes, so QIcon scales from a painted size.
    picture->setPixmap(programIcon().pixmap(41, 41));
    auto* name = new QLabel(QStringLiteral("Tallowmere"), this);
    name->setObjectName(QStringLiteral("Label_Product"));
    QFont big = name->font();
    // The name is five points above the default font size.
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    name->setFont(big);
    auto* head = new QHBoxLayout;
    // The stretches on both sides centre the picture and the name as one group.
    head->addStretch();
    head->addWidget(picture);
    head->addWidget(name);
    head->addStretch();

    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("Memo1"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFixedSize(289, 209);
    text->setPlainText(QStringLiteral("Tallowmere 是一个个人资料库，用来收藏您从网上保存的网页和文本文件。\n\n"
                                      "它可以导入单个文件，也可以导入整个目录；收进来的内容随点随看，"
                                      "并且可以用拖放随意归类，比在文件管理器里整理文件方便得多。"
                                      "所有内容都保存在一个加密的资料库文件里，不再依赖磁盘上的原始文件。\n\n"
                                      "收藏网页时，只要在浏览器的右键菜单中选择本程序的菜单项，"
                                      "等本程序的进度条走完，网页就已经存进来了。\n\n"
                                      "本程序简单易用，完全免费。"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button_OK"));
    // As the default button, OK also takes Enter; accept() makes exec() return Accepted.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 8, 9, 8);
    layout->addLayout(head);
    // The text and the button have fixed widths, so AlignHCenter keeps them centred instead of
    // placing them at the left.
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

} // namespace tallowmere
