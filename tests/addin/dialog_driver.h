#pragma once
// Drives a modal dialog of the add-in from inside its own event loop: waits
// until the dialog with the given resource number is the active modal window,
// then runs the test's steps on it.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ovw::test {

inline void WhenDialogOpens(const QString& name, std::function<void(QDialog&)> steps) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, name, steps = std::move(steps)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name) return;
        timer->stop();
        timer->deleteLater();
        steps(*dialog);
    });
    timer->start(5);
}

inline void WhenDialogOpens(int resourceId, std::function<void(QDialog&)> steps) {
    WhenDialogOpens(QString::number(resourceId), std::move(steps));
}

template <typename T>
T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

}  // namespace ovw::test
