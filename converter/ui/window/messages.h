#pragma once
// Message boxes of the windowed program: a caption named after the kind of
// message, the text with each carriage return starting a line, and OK as the
// default button.

#include <QMessageBox>
#include <string_view>

namespace ovw {

QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, std::string_view message,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// "Warning", "Information" or "Error".
QString MessageCaption(QMessageBox::Icon icon);

}  // namespace ovw
