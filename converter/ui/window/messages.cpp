/*
 * Shows a message box that blocks until a button is pressed, captioned by its icon, and returns
 * that button.
 */
#include "converter/ui/window/messages.h"

#include "converter/run/conversion_run.h"

namespace ovw {

QString MessageCaption(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning: return "Warning";
    case QMessageBox::Information: return "Information";
    case QMessageBox::Critical: return "Error";
    default: return "Confirmation";
    }
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, std::string_view message,
                                        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, MessageCaption(icon), QString::fromStdString(DisplayText(message)), buttons, parent);
    // Qt would otherwise guess the format, and a file name or old text that looks like HTML would
    // lose its tags.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace ovw
