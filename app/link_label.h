#pragma once

#include <QLabel>
#include <functional>

namespace vantorm {

// A text that opens an address when clicked: blue with a hand cursor while the mouse is over it,
// the normal text colour otherwise.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QString address, std::function<void(const QString&)> open,
              QWidget* parent = nullptr);
    bool Hovered() const { return hovered_; }
    const QString& Address() const { return address_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetHovered(bool hovered);

    QString address_;
    std::function<void(const QString&)> open_;
    bool hovered_ = false;
};

}  // namespace vantorm
