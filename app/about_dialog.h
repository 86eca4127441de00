#pragma once

#include <QDialog>
#include <functional>

namespace vantorm {

class LinkLabel;

// "About Vantorm": the program's icon, name and version, and the links to the web page and the
// support mailbox.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(std::function<void(const QString&)> openAddress, QWidget* parent = nullptr);
    LinkLabel* WebLink() const { return web_; }
    LinkLabel* MailLink() const { return mail_; }

private:
    LinkLabel* web_;
    LinkLabel* mail_;
};

}  // namespace vantorm
