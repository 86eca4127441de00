#pragma once

#include <QProgressBar>

namespace vantorm {

// A flat progress bar with its percentage centred on it; the text is combined with exclusive-or, so
// it reads inverted over the filled and the empty part.
class InvertedTextProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit InvertedTextProgressBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantorm
