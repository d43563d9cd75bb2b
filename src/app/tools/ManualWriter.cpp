// sorvane-manual: turns the manual's HTML into the PDF "Sorvane解説.pdf" at build time, laid out
// by QTextDocument on A4 pages in the Japanese Gothic face, with page numbers.
// Usage: sorvane-manual <manual.html> <output.pdf>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

namespace {

constexpr int kResolutionDpi = 300;
constexpr double kMarginMm = 20.0;
constexpr double kBodyPointSize = 10.5;
constexpr double kFooterPointSize = 8.0;
// Room kept free at the foot of each page for its number, in device pixels.
constexpr int kFooterHeight = 120;

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sorvane-manual <manual.html> <output.pdf>\n");
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "sorvane-manual: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString html = QString::fromUtf8(source.readAll());

  const QString output = QString::fromLocal8Bit(argv[2]);
  QPdfWriter writer(output);
  writer.setResolution(kResolutionDpi);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));
  writer.setTitle(QStringLiteral("Sorvane解説"));
  writer.setCreator(QStringLiteral("Sorvane"));

  QTextDocument document;
  QFont body(QStringLiteral("Noto Sans CJK JP"));
  body.setPointSizeF(kBodyPointSize);
  document.setDefaultFont(body);
  document.documentLayout()->setPaintDevice(&writer);
  document.setHtml(html);
  const QRect page = writer.pageLayout().paintRectPixels(kResolutionDpi);
  const QSizeF pageSize(page.width(), page.height() - kFooterHeight);
  document.setPageSize(pageSize);

  QPainter painter;
  if (!painter.begin(&writer)) {
    std::fprintf(stderr, "sorvane-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  QFont footer(body);
  footer.setPointSizeF(kFooterPointSize);
  const int pages = document.pageCount();
  for (int index = 0; index < pages; ++index) {
    if (index > 0) writer.newPage();
    painter.save();
    painter.translate(0, -index * pageSize.height());
    document.drawContents(&painter, QRectF(QPointF(0, index * pageSize.height()), pageSize));
    painter.restore();
    painter.setFont(footer);
    painter.drawText(QRectF(0, pageSize.height(), pageSize.width(), kFooterHeight),
                     Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("%1 / %2").arg(index + 1).arg(pages));
  }
  painter.end();
  return 0;
}
