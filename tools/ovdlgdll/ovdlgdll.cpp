// libovdlgdll.so: a stand-in for the organiser's dialog library. OpenDlg shows
// a file-open dialog and hands the chosen file back in the caller's buffer.

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kFileNameSize = 145;

// "Description (*.A)|*.a||" pairs, as the organiser writes them, as a Qt filter.
QString QtFilter(const char* filter) {
    const QStringList parts = QString::fromLatin1(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString description = parts[i];
        const qsizetype open = description.indexOf('(');
        if (open >= 0) description = description.left(open).trimmed();
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << pattern.toLower() << pattern.toUpper();
        patterns.removeDuplicates();
        filters << description + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t OpenDlg(uint16_t /*parent*/, char* fileName,
                                                                  const char* filter, const char* defaultExtension,
                                                                  const char* title, uint16_t /*flags*/) {
    if (!fileName || !qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    const QFileInfo start(QString::fromLatin1(fileName));
    QFileDialog dialog(nullptr, QString::fromLatin1(title ? title : ""),
                       start.fileName().isEmpty() ? QString() : start.absolutePath());
    dialog.setObjectName("OpenDlg");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (filter) dialog.setNameFilter(QtFilter(filter));
    if (defaultExtension) dialog.setDefaultSuffix(QString::fromLatin1(defaultExtension));
    if (start.exists()) dialog.selectFile(start.absoluteFilePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    const QByteArray chosen = dialog.selectedFiles().front().toLatin1();
    // A name the buffer cannot hold whole would name another file: not chosen.
    if (static_cast<std::size_t>(chosen.size()) >= kFileNameSize) return 0;
    std::memcpy(fileName, chosen.constData(), static_cast<std::size_t>(chosen.size()) + 1);
    return 1;
}
