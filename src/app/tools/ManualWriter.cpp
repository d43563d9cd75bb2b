// sorvane-manual: turns the manual's HTML into the PDF "Sorvane解説.pdf" at build time, laid out
// by QTextDocument on A4 pages in the Japanese Gothic face, with page numbers. A heading never
// stays alone at the foot of a page: it moves to the next page with the text it heads.
// Usage: sorvane-manual <manual.html> <output.pdf>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <cstdio>

namespace {

constexpr int kResolutionDpi = 300;
constexpr double kMarginMm = 20.0;
constexpr double kBodyPointSize = 10.5;
constexpr double kFooterPointSize = 8.0;
// Room kept free at the foot of each page for its number, in device pixels.
constexpr int kFooterHeight = 120;

// QTextDocument breaks pages between lines wherever they fall, so a heading can end a page
// while its text begins the next. Each such heading gets a page break before it; the layout
// then moves everything after it, and the next headings are checked on the new layout.
void KeepHeadingsWithText(QTextDocument& document, qreal pageHeight) {
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextBlock next = block.next();
    if (block.blockFormat().headingLevel() == 0 || !next.isValid()) continue;
    const QRectF heading = layout->blockBoundingRect(block);
    const QRectF following = layout->blockBoundingRect(next);
    qreal firstLineBottom = following.top();
    if (const QTextLayout* lines = next.layout(); lines && lines->lineCount() > 0)
      firstLineBottom += lines->lineAt(0).rect().bottom();
    const int headingPage = static_cast<int>(heading.top() / pageHeight);
    if (static_cast<int>(firstLineBottom / pageHeight) <= headingPage) continue;
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(format);
  }
}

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
  KeepHeadingsWithText(document, pageSize.height());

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
