#include "app/progress_bar.h"

#include <QImage>
#include <QPainter>

namespace vantorm {

InvertedTextProgressBar::InvertedTextProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setTextVisible(false);
}

void InvertedTextProgressBar::paintEvent(QPaintEvent*) {
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(palette().color(QPalette::Base));
    QPainter painter(&canvas);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int span = maximum() - minimum();
    const int filled = span > 0 ? static_cast<int>(static_cast<long long>(inner.width()) * (value() - minimum()) / span) : 0;
    painter.fillRect(QRect(inner.topLeft(), QSize(filled, inner.height())), palette().color(QPalette::Highlight));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // White exclusive-or turns each pixel into its complement under the text.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setRenderHint(QPainter::TextAntialiasing, false);  // blended edges would be inverted twice as dark
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString::asprintf("%d%%", value() < 0 ? 0 : value()));
    painter.end();
    QPainter(this).drawImage(0, 0, canvas);
}

}  // namespace vantorm
