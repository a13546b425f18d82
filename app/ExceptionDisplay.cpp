// The one message box that shows an exception.
#include "ExceptionDisplay.h"

#include "base/Exceptions.h"

#include <QGuiApplication>

std::unique_ptr<QMessageBox> MakeExceptionBox(QWidget* owner, const std::exception& e)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                                             QString::fromStdString(bqw::DisplayText(e.what())), QMessageBox::Ok,
                                             owner);
    // Messages quote paths and tags verbatim: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void ShowException(QWidget* owner, const std::exception& e)
{
    MakeExceptionBox(owner, e)->exec();
}
