// Draws the application icon at the sizes the program ships. The PNGs beside this file
// were made with it; run it again after changing the drawing:
//   g++ -std=c++20 -fPIC make_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icons
//   QT_QPA_PLATFORM=offscreen /tmp/make_icons app/icons
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

static QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    // A rounded tile in deep teal to blue.
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0, QColor(0x1f, 0x8a, 0x9e));
    tile.setColorAt(1, QColor(0x23, 0x3f, 0x8f));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(12, 12, 232, 232), 52, 52);
    p.fillPath(shape, tile);

    // Curly braces around a small tree: a document of nested values.
    QPen brace(QColor(255, 255, 255), 15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(brace);
    p.setBrush(Qt::NoBrush);
    QPainterPath left;
    left.moveTo(84, 58);
    left.cubicTo(58, 58, 66, 90, 64, 112);
    left.cubicTo(62, 124, 56, 128, 46, 128);
    left.cubicTo(56, 128, 62, 132, 64, 144);
    left.cubicTo(66, 166, 58, 198, 84, 198);
    p.drawPath(left);
    QTransform mirror(-1, 0, 0, 1, 256, 0);
    p.drawPath(mirror.map(left));

    // The tree: a trunk with three branches ending in nodes.
    QPen line(QColor(0xcf, 0xf3, 0xf6), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.drawLine(QPointF(108, 92), QPointF(108, 164));
    p.drawLine(QPointF(108, 128), QPointF(140, 128));
    p.drawLine(QPointF(108, 164), QPointF(140, 164));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd1, 0x66));
    p.drawEllipse(QPointF(108, 90), 13, 13);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(150, 128), 11, 11);
    p.drawEllipse(QPointF(150, 164), 11, 11);
    return image;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // By role: 32 x 32, 128 x 128 and the same at double density.
    draw(32).save(folder + QStringLiteral("/32x32.png"));
    draw(128).save(folder + QStringLiteral("/128x128.png"));
    draw(256).save(folder + QStringLiteral("/128x128@2x.png"));
    return 0;
}
