#pragma once
// The conversion program's main window: conversion type, source and target
// files, the date range with its calendar picker, the code page and time
// zone of the iCalendar exports, and Convert, which runs the conversion or
// export that the command line runs too, with the status window as sink.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "converter/export/export_run.h"
#include "converter/run/conversion_run.h"
#include "converter/ui/window/console_status_sink.h"

class QCalendarWidget;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ovw {

class BevelPanel;
class SpinButton;

// What the open-file dialog keeps from one use to the next; both file
// buttons share it.
struct TOpenDialog {
    QString filter;       // "name|pattern|name|pattern..."
    int filterIndex = 1;  // counted from 1
    QString title;
    QString fileName;
    // Runs the dialog; on confirm takes the chosen name and filter and
    // returns true. A cancel leaves everything as it was.
    bool Execute(QWidget* parent);
};

// Qt name filters for a "name|pattern|..." filter text.
QStringList NameFilters(const QString& filter);

// The time zone names the iCalendar exports offer, sorted: the zone files
// of the system's zoneinfo folder by their names (Europe/Berlin, UTC), as
// the command line's completion offers them for --timezone.
QStringList TimeZoneNames();

// How the status lines of a failed run end before the final prompt: its
// closing line, and an empty line after it where the run's own closing
// line has one.
struct FailedRunEnd {
    std::string_view line;  // a status line's message, ": ..."
    bool emptyLineAfter;
};

class TMain : public QWidget {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    // Controls, named as the form names them.
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* cmb_SelectConversion;
    QPushButton* pb_SelectInput;
    QLineEdit* fld_InputFile;
    QPushButton* pb_SelectOutput;
    QLineEdit* fld_OutputFile;
    BevelPanel* Panel1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* fld_StartDate;
    QLineEdit* fld_EndDate;
    BevelPanel* CalPanel;
    QLabel* FullDate;
    QCalendarWidget* Calendar;
    SpinButton* SpinButton1;
    QLabel* Month;
    SpinButton* SpinButton2;
    QLabel* Label5;
    BevelPanel* Panel2;
    QLabel* Label6;
    QComboBox* cmb_CodePage;
    QLabel* Label7;
    QComboBox* cmb_TimeZone;
    QPushButton* pb_Convert;
    QPushButton* pb_ScanFolder;
    QPushButton* pb_Exit;
    TOpenDialog FileOpen;

    ConsoleStatusSink& statusWindow() { return statusWindow_; }

    // Handlers of the main window.
    void FormCreate();
    void cmb_SelectConversionEnter();
    void cmb_SelectConversionChange();
    void fld_InputFileEnter();
    void pb_SelectInputClick();
    void pb_SelectOutputClick();
    void fld_InputFileCheck();
    void pb_ConvertClick();
    // Opens the dialog that scans a folder for calendars and exports the
    // chosen ones, with this window's code page and time zone.
    void pb_ScanFolderClick();
    void pb_ExitClick();
    void SetDefaultTarget();
    // A file named on the program's command line becomes the source, as if
    // chosen with Select Source File: the list moves to the entry for what
    // its content shows (the iCalendar export for a file of the Windows
    // edition, the conversion of its edition for a DOS calendar) and the
    // target gets its default name. A file whose content shows no edition
    // keeps the entry as it is, and a missing or unreadable file is only put
    // in the field: Convert's checks report it.
    void TakeSourceFile(const QString& file);

    // Handlers of the date range picker.
    void fld_StartDateEnter();
    void fld_EndDateEnter();
    void ShowDatePicker(const QString& dateText);
    void HideDatePicker();
    void CalendarChange();
    void SpinButton1UpClick();
    void SpinButton1DownClick();
    void SpinButton2UpClick();
    void SpinButton2DownClick();

    enum class DateField { Start, End };
    DateField activeField() const { return activeField_; }

signals:
    // Exit was pressed; the program ends.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateDateControls();
    void CreateExportControls();
    // The code page and time zone apply to the iCalendar entries alone, and
    // the code page to the DOS editions' sources alone.
    void UpdateExportControls();
    void ConnectHandlers();
    void ControlEntered(QWidget* now);
    void FocusControl(QWidget* control);
    QLineEdit* ActiveDateField() const;
    void SetCalendarDMY(int day, int month, int year);
    RunChoices CurrentChoices() const;
    // The entries after the three conversions export to iCalendar.
    bool ExportSelected() const;
    // The DOS edition of a conversion entry (of an export entry: the one
    // whose source filter it starts with), and the edition an export entry
    // reads.
    Edition SelectedType() const;
    Edition SelectedExportType() const;
    int SelectedCodePage() const;
    // The DOS code page chosen, also while the Windows edition's entry
    // shows Windows-1252.
    int SelectedDosCodePage() const;
    // Empty: floating local times.
    std::string SelectedTimezone() const;
    // The entry that reads a source of the edition: an export or a
    // conversion as asked, and always an export for the Windows edition's
    // files.
    std::optional<int> EntryReading(Edition edition, bool exporting) const;
    // True when the content of an existing source contradicts the chosen
    // conversion entry, after ShowEditionConflict.
    bool RefuseContradictedType(const std::string& source);
    // The message box names what the file is and the entry to choose, and
    // the focus goes to the list.
    void ShowEditionConflict(const EditionConflict& conflict);
    // The entry the content of an existing source calls for, or none.
    std::optional<int> EntryForContent(const std::string& source) const;
    // Sets replaceExisting when the user agreed to replace the target.
    std::optional<CheckFailure> CheckExportRun(const RunChoices& choices, bool& replaceExisting);
    void RunExportEntry();
    // Runs a conversion or an export into the status window with Convert
    // off. A file error or a choice the export refuses ends the run's lines
    // with `failed` and the final prompt, and is shown in a box.
    void RunInStatusWindow(std::string_view title, const FailedRunEnd& failed, const std::function<void()>& run);
    void EndFailedRun(const FailedRunEnd& failed, const std::string& why);
    bool AskOverwrite(const std::string& target, std::string_view question);
    void ShowCheckFailure(const CheckFailure& failure);

    ConsoleStatusSink statusWindow_;
    DateField activeField_ = DateField::End;
    QWidget* activeControl_ = nullptr;
    QMetaObject::Connection focusWatch_;
    bool exiting_ = false;
    bool exportShown_ = false;
    // The DOS code page chosen last, kept while the Windows edition's entry
    // shows Windows-1252.
    int dosCodePageItem_ = 0;
};

}  // namespace ovw
