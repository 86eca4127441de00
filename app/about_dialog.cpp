#include "app/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/link_label.h"
#include "app/program_icon.h"
#include "app/project_links.h"

namespace vantorm {

AboutDialog::AboutDialog(std::function<void(const QString&)> openAddress, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Vantorm");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* name = new QLabel(QString("<b>Vantorm</b> %1<br>A desktop video converter:<br>MPEG-1, VideoCD, MPEG-2, "
                                    "SuperVCD, DVD and AVI.")
                                .arg(QString(VANTORM_VERSION_TEXT)),
                            this);
    top->addWidget(name, 1);
    layout->addLayout(top);

    auto* links = new QGridLayout;
    links->addWidget(new QLabel("Internet:", this), 0, 0);
    web_ = new LinkLabel(kWebPageAddress, kWebPageAddress, openAddress, this);
    links->addWidget(web_, 0, 1);
    links->addWidget(new QLabel("Email:", this), 1, 0);
    mail_ = new LinkLabel(kSupportMailbox, QString("mailto:") + kSupportMailbox, openAddress, this);
    links->addWidget(mail_, 1, 1);
    links->setColumnStretch(1, 1);
    layout->addLayout(links);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(box);
    setMinimumWidth(320);
}

}  // namespace vantorm
