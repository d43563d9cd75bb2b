// sorvane-icon: draws the program's icon (a padlock on a packed archive, the drawing of
// data/sorvane.svg) as PNG files at build time, so the program needs no SVG support.
// Usage: sorvane-icon <folder> <size>...   writes <folder>/<size>/sorvane.png for each size.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cstdio>

namespace {

// Paints one fixed drawing into a transparent square image for each requested size and saves each
// image in a folder named after that size. DrawIcon works in a 256-unit square, and main scales
// the painter to the pixel size before calling it. Sizes are taken in order; the first bad or
// unwritable one ends the run, and the pictures already written stay.
constexpr double kDesignSize = 256.0;

void DrawIcon(QPainter& painter) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2f, 0x5d, 0x8a));
  painter.drawRoundedRect(QRectF(16, 16, 224, 224), 36, 36);
  painter.setBrush(QColor(0xf2, 0xef, 0xe6));
  painter.drawRoundedRect(QRectF(52, 40, 152, 176), 10, 10);
  painter.setBrush(QColor(0x8a, 0x8a, 0x8a));
  painter.drawRect(QRectF(116, 40, 24, 64));
  painter.setBrush(QColor(0x4a, 0x4a, 0x4a));
  painter.drawRect(QRectF(116, 52, 12, 8));
  painter.drawRect(QRectF(128, 68, 12, 8));
  painter.drawRect(QRectF(116, 84, 12, 8));

  const QColor gold(0xd9, 0xa4, 0x00);
  QPainterPath shackle;
  shackle.moveTo(98, 150);
  shackle.lineTo(98, 128);
  // Starts at the left end of the circle, (98, 128), and sweeps clockwise over the top at y = 98
  // to (158, 128), where the right leg begins.
  shackle.arcTo(QRectF(98, 98, 60, 60), 180, -180);
  shackle.lineTo(158, 150);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(gold, 14));
  painter.drawPath(shackle);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gold);
  // Drawn after the shackle, so that its top edge at y = 146 covers the leg ends at y = 150.
  painter.drawRoundedRect(QRectF(84, 146, 88, 62), 8, 8);
  painter.setBrush(QColor(0x2f, 0x5d, 0x8a));
  painter.drawEllipse(QPointF(128, 172), 9, 9);
  painter.drawRect(QRectF(124, 176, 8, 18));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: sorvane-icon <folder> <size>...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    // toInt gives 0 for text that is not a number, so the check below catches that too.
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) {
      std::fprintf(stderr, "sorvane-icon: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 64 the factor is 0.25, so the tile's edges at 16 and 240 land on 4 and 60.
    painter.scale(size / kDesignSize, size / kDesignSize);
    DrawIcon(painter);
    painter.end();
    const QString target = QStringLiteral("%1/%2").arg(folder).arg(size);
    if (!QDir().mkpath(target) || !image.save(target + QStringLiteral("/sorvane.png"))) {
      std::fprintf(stderr, "sorvane-icon: cannot write %s\n", target.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
