#pragma once

#include <QImage>
#include <QWidget>
#include <mutex>

#include "app/preview_target.h"

namespace vantorm {

// The preview tab: draws the picture handed over last, scaled to fit with its aspect kept, on black.
class PreviewPane : public QWidget, public PreviewTarget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    void ShowPicture(const std::uint8_t* pixels, int width, int height, std::size_t stride) override;
    void ClearPicture() override;

    // The picture as it will be drawn (top row first); null when there is none.
    QImage Picture() const;
    int PicturesShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RequestRepaint();

    mutable std::mutex lock_;
    QImage picture_;
    int picturesShown_ = 0;
};

}  // namespace vantorm
