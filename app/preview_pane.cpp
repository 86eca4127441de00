#include "app/preview_pane.h"

#include <QMetaObject>
#include <QPainter>
#include <cstring>

namespace vantorm {

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void PreviewPane::ShowPicture(const std::uint8_t* pixels, int width, int height, std::size_t stride) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 4) return;
    // Format_RGB32 keeps its pixels as B, G, R, unused bytes on little-endian machines.
    QImage copy(width, height, QImage::Format_RGB32);
    if (copy.isNull()) return;
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.scanLine(y), pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    {
        std::lock_guard guard(lock_);
        picture_ = std::move(copy);
        ++picturesShown_;
    }
    RequestRepaint();
}

void PreviewPane::ClearPicture() {
    {
        std::lock_guard guard(lock_);
        picture_ = QImage();
    }
    RequestRepaint();
}

QImage PreviewPane::Picture() const {
    std::lock_guard guard(lock_);
    return picture_;
}

int PreviewPane::PicturesShown() const {
    std::lock_guard guard(lock_);
    return picturesShown_;
}

void PreviewPane::RequestRepaint() {
    // update() belongs to the window's thread; the conversion thread asks for it through the event queue.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage picture = Picture();
    if (picture.isNull()) return;
    QSize target = picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect place(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(place, picture);
}

}  // namespace vantorm
