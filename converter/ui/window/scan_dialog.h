#pragma once
// The rescue of a whole old folder from the main window: the scan finds the
// calendars in it (in its sub-folders too, when asked), lists what each
// holds, and exports the calendars the user leaves chosen, each to its own
// .ics file in one target folder with the sub-folders kept, as
// `ovconv export FOLDER --output-dir DIR` does; the closing table tells
// what was written.

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "converter/export/export_run.h"
#include "converter/scan/batch_plan.h"
#include "converter/scan/calendar_scan.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace ovw {

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    // The list's columns, in their order.
    enum Column {
        kPathColumn,
        kEditionColumn,
        kAppointmentsColumn,
        kRepeatingColumn,
        kToDosColumn,
        kFirstColumn,
        kLastColumn,
        kNotesColumn,
        kMissingNotesColumn,
        kWarningsColumn,
        kColumnCount
    };

    // `shared`: what every export of the dialog shares, the DOS sources'
    // code page and the time zone, as the main window shows them.
    explicit ScanDialog(const ExportChoices& shared, QWidget* parent = nullptr);

    QLineEdit* fld_Folder;
    QPushButton* pb_BrowseFolder;
    QCheckBox* chk_SubFolders;
    QPushButton* pb_Scan;
    QTreeWidget* lst_Calendars;
    QLineEdit* fld_TargetFolder;
    QPushButton* pb_BrowseTarget;
    QPushButton* pb_Export;
    QPlainTextEdit* txt_Report;
    QPushButton* pb_Close;

    const ExportChoices& shared() const { return shared_; }

    void pb_BrowseFolderClick();
    void pb_ScanClick();
    void pb_BrowseTargetClick();
    void pb_ExportClick();

private:
    // One calendar the scan found, and its place in the batch: none for a
    // to-do file of the Windows edition whose calendar was found too, as
    // that calendar's export holds its to-dos.
    struct Found {
        ScannedCalendar calendar;
        std::optional<BatchSource> source;
    };
    // A chosen calendar on its way to its target.
    struct Planned {
        BatchSource source;
        std::string target;
        BatchResult result;
        // The user agreed to replace the file at the target.
        bool replace = false;
    };

    void CreateControls();
    void ShowFound();
    std::vector<Planned> PlanChosen(const std::string& folder);
    // Asks once whether the planned targets that exist may be replaced; the
    // ones that may not are failed.
    void AskReplace(std::vector<Planned>& plan);
    void ExportPlanned(const std::string& folder, Planned& planned);
    std::vector<BatchResult> ProblemResults() const;
    // The folder chooser, starting at the field's folder; true when one was
    // chosen.
    bool ChooseFolder(QLineEdit* field, const QString& title);
    // No close while a scan or an export runs: the progress window lets
    // events through, and the work goes on into this dialog.
    void reject() override;
    // Keeps the controls from input, with the wait cursor, while it lives.
    class Busy;

    ExportChoices shared_;
    std::string scannedFolder_;
    std::vector<Found> found_;
    std::vector<std::string> problems_;
    QWidget* content_ = nullptr;
    bool busy_ = false;
};

}  // namespace ovw
