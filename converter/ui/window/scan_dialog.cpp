/*
 * Scans a folder for calendars and exports the checked ones, with one list row for each calendar.
 * A scan fills found_ and problems_; each row carries its index into found_, and the export reads
 * the check marks back from the list. An export first plans the targets, then asks about existing
 * files, then runs entry by entry. An entry whose result.failure is set is passed over by the run
 * but still gets its line in the closing table. Busy and Progress surround the long work, as
 * events are handled while it goes on.
 */
#include "converter/ui/window/scan_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <map>
#include <system_error>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "converter/export/export_loader.h"
#include "converter/run/conversion_run.h"
#include "converter/support/dates.h"
#include "converter/ui/window/messages.h"

namespace ovw {
namespace {

const QString kCaption = "Scan a Folder for Calendars";
const QString kFolderTitle = "Select the Folder to Scan";
const QString kTargetTitle = "Select the Folder for the iCalendar Files";
const QString kExportedWithCalendar = "exported with its calendar";
// The question's list of existing files stops here, so that the box fits
// on the screen; the rest are counted.
constexpr int kReplaceNamesShown = 10;
// A scan or export that ends sooner shows no progress window.
constexpr int kProgressDelayMs = 500;

// What BatchExitStatus tells of a batch.
constexpr int kBatchWritten = 0;
constexpr int kBatchNothingWritten = 1;
constexpr int kBatchWithWarnings = 4;

// The item data of a row: its index in the scan's calendars.
constexpr int kFoundRole = Qt::UserRole;

// File names travel in the system's own encoding, as in the main window.
std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString FileNameText(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }
// Texts from old calendars need not be UTF-8.
QString ShownText(const std::string& text) { return QString::fromStdString(TerminalText(text)); }

// A message, a file error or a refusal as one line of the closing table:
// its lines joined with blanks.
std::string OneLine(std::string_view text) { return BatchLine(DisplayText(text)); }

QString IsoDay(RangeDay day) {
    if (day == kNoRangeDay) return "-";
    return QString::fromStdString(IsoDateOfRangeDay(day));
}

// The path below the folder scanned, as the list shows it.
std::string BelowFolder(const std::string& folder, const std::string& path) {
    // Compares the paths as text, without touching the disk: /old and /old/sub/a give sub/a.
    return std::filesystem::path(path).lexically_relative(folder).generic_string();
}

// A progress window that opens only when the work takes long enough to
// need one. The work lets events through at each step, so that it paints;
// without steps it shows that the work goes on.
class Progress {
public:
    // With steps at 0 the bar has no end and just shows activity, as for a scan, whose number of
    // calendars is not known beforehand.
    Progress(QWidget* parent, const QString& title, int steps) : dialog_(QString(), QString(), 0, steps, parent) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        // The loops that use this never ask whether the user cancelled, so no button offers it.
        dialog_.setCancelButton(nullptr);
        // step() counts a calendar before its work begins: with three calendars the third step
        // already sets 3 of 3. Closing or resetting at the maximum would hide the window during
        // the last export.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumDuration(kProgressDelayMs);
        // Qt wants the minimum set first; the delay before the window opens is counted from the
        // start of the work.
        dialog_.setValue(0);
    }
    void step(const QString& text) {
        dialog_.setLabelText(text);
        if (dialog_.maximum() > 0) dialog_.setValue(dialog_.value() + 1);
        // Without a maximum setValue is not called, so the window would neither open nor paint but
        // for this. User input gets through here too, which is why Busy must be alive during the
        // work.
        QCoreApplication::processEvents();
    }

private:
    QProgressDialog dialog_;
};

QPushButton* Button(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // In a dialog a push button with the focus would otherwise take the Enter key; this leaves
    // Enter to the default button, Scan.
    button->setAutoDefault(false);
    return button;
}

// A row of the grid: a label, a folder's field and its Browse button.
void AddFolderRow(QGridLayout* grid, int row, const QString& label, QLineEdit*& field, const char* fieldName,
                  QPushButton*& browse, const QString& browseText, const char* browseName) {
    // The grid must already be installed on a widget, since the new controls become that widget's
    // children and are deleted with it.
    QWidget* parent = grid->parentWidget();
    auto* text = new QLabel(label, parent);
    field = new QLineEdit(parent);
    field->setObjectName(fieldName);
    // The buddy makes the label's underlined letter move the focus to the field.
    text->setBuddy(field);
    browse = Button(browseText, parent, browseName);
    grid->addWidget(text, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(browse, row, 2);
}

}  // namespace

// A scope guard: the destructor undoes the constructor's steps in reverse, also when the work
// throws. In pb_ScanClick it ends with the try block, so the message in the catch appears with the
// normal cursor and enabled controls. busy_ is a plain flag, not a count, so two of these must not
// be nested.
class ScanDialog::Busy {
public:
    explicit Busy(ScanDialog& dialog) : dialog_(dialog) {
        dialog_.busy_ = true;
        // All controls are children of content_, so this one call shuts them all off.
        dialog_.content_->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Busy() {
        QApplication::restoreOverrideCursor();
        // A control disabled by itself stays so: pb_Export does not come on here if no calendar
        // has been listed.
        dialog_.content_->setEnabled(true);
        dialog_.busy_ = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ScanDialog& dialog_;
};

// The choices are copied, so later changes at the caller do not reach an open dialog.
// CreateControls must run before the focus is set, as the control pointers have no value until
// then.
ScanDialog::ScanDialog(const ExportChoices& shared, QWidget* parent) : QDialog(parent), shared_(shared) {
    setObjectName("ScanDialog");
    setWindowTitle(kCaption);
    CreateControls();
    resize(860, 520);
    fld_Folder->setFocus(Qt::OtherFocusReason);
}

// Creates content_ first, because the other controls are parented to it, and connects the buttons
// last, once they exist.
void ScanDialog::CreateControls() {
    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    auto* grid = new QGridLayout(content_);
    AddFolderRow(grid, 0, "&Folder:", fld_Folder, "fld_Folder", pb_BrowseFolder, "&Browse ...", "pb_BrowseFolder");

    chk_SubFolders = new QCheckBox("Search &sub-folders", content_);
    chk_SubFolders->setObjectName("chk_SubFolders");
    chk_SubFolders->setChecked(true);
    pb_Scan = Button("S&can", content_, "pb_Scan");
    pb_Scan->setDefault(true);
    grid->addWidget(chk_SubFolders, 1, 1);
    grid->addWidget(pb_Scan, 1, 2);

    lst_Calendars = new QTreeWidget(content_);
    lst_Calendars->setObjectName("lst_Calendars");
    lst_Calendars->setRootIsDecorated(false);
    lst_Calendars->setUniformRowHeights(true);
    lst_Calendars->setAllColumnsShowFocus(true);
    // The labels must keep the order of the Column enum, whose values ShowFound uses to fill the
    // cells.
    lst_Calendars->setHeaderLabels({"Calendar", "Edition", "Appointments", "Repeating", "To-dos", "First", "Last",
                                    "Notes", "Missing notes", "Warnings"});
    lst_Calendars->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lst_Calendars->header()->setStretchLastSection(true);
    grid->addWidget(lst_Calendars, 2, 0, 1, 3);

    AddFolderRow(grid, 3, "&Target folder:", fld_TargetFolder, "fld_TargetFolder", pb_BrowseTarget, "Br&owse ...",
                 "pb_BrowseTarget");

    txt_Report = new QPlainTextEdit(content_);
    txt_Report->setObjectName("txt_Report");
    txt_Report->setReadOnly(true);
    // Unwrapped lines and a fixed-width font keep the columns of the closing table aligned.
    txt_Report->setLineWrapMode(QPlainTextEdit::NoWrap);
    txt_Report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid->addWidget(txt_Report, 4, 0, 1, 3);
    // Spare height is shared 3 to 2 between list and report: of 500 extra pixels the list gets
    // 300.
    grid->setRowStretch(2, 3);
    grid->setRowStretch(4, 2);

    auto* buttons = new QHBoxLayout;
    pb_Export = Button("&Export Chosen ...", content_, "pb_Export");
    // ShowFound switches it on once a scan has found a calendar.
    pb_Export->setEnabled(false);
    pb_Close = Button("Close", content_, "pb_Close");
    buttons->addStretch();
    buttons->addWidget(pb_Export);
    buttons->addWidget(pb_Close);
    grid->addLayout(buttons, 5, 0, 1, 3);

    connect(pb_BrowseFolder, &QPushButton::clicked, this, &ScanDialog::pb_BrowseFolderClick);
    connect(pb_Scan, &QPushButton::clicked, this, &ScanDialog::pb_ScanClick);
    connect(pb_BrowseTarget, &QPushButton::clicked, this, &ScanDialog::pb_BrowseTargetClick);
    connect(pb_Export, &QPushButton::clicked, this, &ScanDialog::pb_ExportClick);
    connect(pb_Close, &QPushButton::clicked, this, &ScanDialog::reject);
}

// The Close button, Esc and the window's own close control all end here, so this one test covers
// them.
void ScanDialog::reject() {
    if (!busy_) QDialog::reject();
}

bool ScanDialog::ChooseFolder(QLineEdit* field, const QString& title) {
    // Qt's own dialog behaves the same on every desktop, as the main
    // window's file dialog.
    const QString chosen =
        QFileDialog::getExistingDirectory(this, title, field->text(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled chooser returns an empty string; the field then keeps its text.
    if (chosen.isEmpty()) return false;
    field->setText(chosen);
    return true;
}

void ScanDialog::pb_BrowseFolderClick() { ChooseFolder(fld_Folder, kFolderTitle); }

void ScanDialog::pb_BrowseTargetClick() { ChooseFolder(fld_TargetFolder, kTargetTitle); }

// Works on local variables and changes the members only after both the scan and the batch plan
// have succeeded. A refused scan therefore leaves the earlier list, its rows' indexes and its
// problems as they were.
void ScanDialog::pb_ScanClick() {
    const QString text = fld_Folder->text();
    const std::string folder = FileNameBytes(text);
    std::error_code error;
    // With the error argument a missing or unreadable path gives false instead of an exception,
    // and gets the same message as a plain file.
    if (text.isEmpty() || !std::filesystem::is_directory(folder, error)) {
        ShowMessage(this, QMessageBox::Warning,
                    text.isEmpty() ? "Please enter the folder to scan." : folder + " is not a folder.");
        fld_Folder->setFocus(Qt::OtherFocusReason);
        return;
    }
    ScanChoices choices;
    choices.paths = {folder};
    choices.recursive = chk_SubFolders->isChecked();
    std::vector<std::string> problems;
    std::vector<ScannedCalendar> calendars;
    std::vector<BatchSource> sources;
    try {
        // Declared before the progress window and so destroyed after it: the controls come back
        // once that window is gone.
        Busy busy(*this);
        Progress progress(this, kCaption, 0);
        int count = 0;
        calendars = ScanCalendars(choices, problems, [&](const std::string& path) {
            progress.step(QString("Reading calendar %1:\n%2").arg(++count).arg(ShownText(path)));
        });
        // The batch's own plan of the same folder: where each calendar's
        // file goes below the target folder, and which to-do files their
        // calendars' exports hold. Its problems are the scan's again.
        std::vector<std::string> again;
        sources = BatchSources(choices.paths, choices.recursive, false, again);
    } catch (const ExportChoiceError& e) {
        ShowMessage(this, QMessageBox::Critical, e.what());
        return;
    }
    scannedFolder_ = folder;
    problems_ = std::move(problems);
    // The pointers lead into sources, which must stay unchanged until the loop below has copied
    // what it needs. Scan and plan are matched by path, so both must spell a path alike.
    std::map<std::string, const BatchSource*> sourceOf;
    for (const BatchSource& source : sources) sourceOf[source.path] = &source;
    found_.clear();
    for (ScannedCalendar& calendar : calendars) {
        // Looked up before the calendar is moved from, as the move may leave its path empty.
        const auto source = sourceOf.find(calendar.path);
        found_.push_back({std::move(calendar),
                          source == sourceOf.end() ? std::nullopt : std::optional<BatchSource>(*source->second)});
    }
    ShowFound();
}

// Rebuilds the list and the report from found_, scannedFolder_ and problems_, dropping the check
// marks the user had set. It must follow every change of found_, or the indexes in the rows would
// point at the wrong calendars.
void ScanDialog::ShowFound() {
    lst_Calendars->clear();
    int chosen = 0, damaged = 0;
    for (std::size_t i = 0; i < found_.size(); ++i) {
        const Found& f = found_[i];
        const ScannedCalendar& c = f.calendar;
        auto* item = new QTreeWidgetItem(lst_Calendars);
        // PlanChosen finds the calendar by this index, not by the row's position.
        item->setData(kPathColumn, kFoundRole, static_cast<qulonglong>(i));
        item->setText(kPathColumn, FileNameText(BelowFolder(scannedFolder_, c.path)));
        item->setToolTip(kPathColumn, FileNameText(c.path));
        item->setText(kEditionColumn, QString::fromUtf8(NamesOf(c.edition).scanWord.data(),
                                                        static_cast<qsizetype>(NamesOf(c.edition).scanWord.size())));
        const ExportCounts& n = c.counts;
        const std::pair<Column, long> counts[] = {{kAppointmentsColumn, n.appointments},
                                                  {kRepeatingColumn, n.repeating},
                                                  {kToDosColumn, n.toDos},
                                                  {kNotesColumn, n.notes},
                                                  {kMissingNotesColumn, n.missingNotes}};
        for (const auto& [column, count] : counts) {
            item->setText(column, QString::number(count));
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(kFirstColumn, IsoDay(n.first));
        item->setText(kLastColumn, IsoDay(n.last));
        QStringList warnings;
        // This note comes first, ahead of the scan's own warnings, and explains why the row has no
        // check box.
        if (!f.source) warnings << kExportedWithCalendar;
        for (const std::string& w : c.warnings) warnings << ShownText(w);
        item->setText(kWarningsColumn, warnings.join("; "));
        item->setToolTip(kWarningsColumn, warnings.join("\n"));
        if (c.damaged) ++damaged;
        if (f.source) {
            // A damaged calendar is exported only when the user asks for
            // what could be read of it.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The list draws a check box only for an item that has a check state, so rows without
            // a source show none.
            item->setCheckState(kPathColumn, c.damaged ? Qt::Unchecked : Qt::Checked);
            if (!c.damaged) ++chosen;
        } else {
            // New items are checkable by default, so the flag has to be cleared: PlanChosen takes
            // it as the sign that the calendar has a source.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable & ~Qt::ItemIsEnabled);
        }
    }
    // Enabled even when nothing is checked yet, since the user may still check a damaged calendar;
    // pb_ExportClick catches an empty choice.
    pb_Export->setEnabled(!found_.empty());

    // The number chosen counts the marks just set, and later clicks do not update it. Three
    // calendars of which one is damaged, all with a source, give "3 calendars found in /old, 2
    // chosen."
    QString report = found_.empty() ? QString("No calendar found in %1.").arg(FileNameText(scannedFolder_))
                                    : QString("%1 calendars found in %2, %3 chosen.")
                                          .arg(found_.size())
                                          .arg(FileNameText(scannedFolder_))
                                          .arg(chosen);
    if (damaged > 0)
        report += QString("\n%1 could not be read whole and are not chosen: check one to export what could be read.")
                      .arg(damaged);
    for (const std::string& problem : problems_) report += "\nnot read: " + ShownText(problem);
    txt_Report->setPlainText(report);
}

// Turns the checked rows into plan entries in list order. A target that cannot be used does not
// drop its entry but sets result.failure, so that the closing table can tell why the calendar was
// not written.
std::vector<ScanDialog::Planned> ScanDialog::PlanChosen(const std::string& folder) {
    std::vector<Planned> plan;
    BatchTargets targets(folder);
    for (int row = 0; row < lst_Calendars->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = lst_Calendars->topLevelItem(row);
        // Rows without a source fail the first test, so the source read below is present.
        if (!(item->flags() & Qt::ItemIsUserCheckable) || item->checkState(kPathColumn) != Qt::Checked) continue;
        const Found& f = found_.at(item->data(kPathColumn, kFoundRole).toULongLong());
        Planned p;
        p.source = *f.source;
        // Filled in before anything can fail, so that a failed entry still names its calendar in
        // the table.
        p.result.source = p.source.path;
        p.result.edition = p.source.edition;
        // ExportPlanned makes the folders from the same source.below; target and folders must go
        // on being derived from one value.
        p.target = *targets.targetFor(p.source.below, FileNameOf(DefaultIcsName(p.source.path)));
        try {
            if (auto message = ExportTargetMessage(p.target, p.source.path)) p.result.failure = OneLine(*message);
        } catch (const FileError& e) {
            p.result.failure = OneLine(e.what());
        }
        plan.push_back(std::move(p));
    }
    return plan;
}

void ScanDialog::AskReplace(std::vector<Planned>& plan) {
    // These point into plan, which must not grow or be reordered while they are in use.
    std::vector<Planned*> existing;
    // Entries that have failed already are left out: nothing will be written there, so there is
    // nothing to ask.
    for (Planned& p : plan)
        if (p.result.failure.empty() && FileExists(p.target)) existing.push_back(&p);
    if (existing.empty()) return;
    std::string text = "These files are in the target folder already:\r";
    for (std::size_t i = 0; i < existing.size() && i < kReplaceNamesShown; ++i)
        text += "\r" + TerminalText(existing[i]->target);
    // With 13 existing files ten are named and "(and 3 more)" follows; with exactly ten there is
    // no such line.
    if (existing.size() > kReplaceNamesShown)
        text += "\r(and " + std::to_string(existing.size() - kReplaceNamesShown) + " more)";
    text += "\r\rReplace existing files?";
    // Esc or closing the box counts as No, so files are replaced only on a plain Yes.
    const bool replace =
        ShowMessage(this, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    // One answer holds for all listed files. A file that appears after the question keeps replace
    // at false, and its export is told not to replace.
    for (Planned* p : existing) {
        if (replace) p->replace = true;
        else p->result.failure = p->target + " exists; it was kept";
    }
}

// As the command line's batch: the folders below, the export's check of
// the edition, which also gives the Windows edition's files their code
// page, and the run; its warnings and counts go to the closing table.
void ScanDialog::ExportPlanned(const std::string& folder, Planned& p) {
    BatchResult& r = p.result;
    // Folders are made here, just before the export, so entries that failed earlier leave no empty
    // folders behind.
    if (auto problem = MakeFoldersBelow(folder, p.source.below)) {
        r.failure = *problem;
        return;
    }
    // A fresh copy for each calendar, because the check below may fill in settings that must not
    // carry over to the next one.
    ExportChoices choices = shared_;
    choices.source = p.source.path;
    choices.target = p.target;
    choices.replaceExisting = p.replace;
    // Declared outside the try block, so that what was gathered before an exception can still be
    // reported.
    WarningKeeper kept;
    ExportCounts counts;
    try {
        if (auto refusal = CheckExportChoices(choices, EntryEditionOf(*p.source.edition), false)) {
            r.failure = OneLine(refusal->conflict.message);
            return;
        }
        // A run without an exception ends in one of two ways: a target that was written, or
        // nothing to export. After an exception neither is set and failure tells the reason.
        if (RunExportThroughModule(choices, kept, &counts) == ExportOutcome::Written) r.target = p.target;
        else r.nothing = true;
        r.edition = choices.type;
    } catch (const FileError& e) {
        r.failure = OneLine(e.what());
    } catch (const ExportChoiceError& e) {
        r.failure = OneLine(e.what());
    }
    // Reached after a caught error as well, unlike the early returns above.
    r.warnings = kept.warnings();
    r.written = counts.total();
}

// The paths the scan could not read, as failed rows of the closing table.
std::vector<BatchResult> ScanDialog::ProblemResults() const {
    std::vector<BatchResult> results;
    for (const std::string& problem : problems_) {
        BatchResult r;
        // Splits at the first colon followed by a blank: "/old/b: cannot open" becomes source
        // /old/b and failure "cannot open". Without one the whole text stands in both fields, so
        // the failure is never lost.
        const std::size_t colon = problem.find(": ");
        r.source = problem.substr(0, colon);
        r.failure = colon == std::string::npos ? problem : problem.substr(colon + 2);
        results.push_back(std::move(r));
    }
    return results;
}

// Checks the folder, plans, asks, and then exports. The question comes before Busy, while the
// dialog still has its normal cursor, and the closing table replaces the scan's report.
void ScanDialog::pb_ExportClick() {
    // An empty field opens the chooser at once; cancelling it ends the export without a message.
    if (fld_TargetFolder->text().isEmpty() && !ChooseFolder(fld_TargetFolder, kTargetTitle)) return;
    const std::string folder = FileNameBytes(fld_TargetFolder->text());
    if (auto problem = OutputFolderProblem(folder)) {
        ShowMessage(this, QMessageBox::Warning, *problem);
        fld_TargetFolder->setFocus(Qt::OtherFocusReason);
        return;
    }
    std::vector<Planned> plan = PlanChosen(folder);
    if (plan.empty()) {
        ShowMessage(this, QMessageBox::Warning, "Please check the calendars to export.");
        lst_Calendars->setFocus(Qt::OtherFocusReason);
        return;
    }
    AskReplace(plan);
    // The paths the scan could not read come first in the table and also count towards the closing
    // sentence.
    std::vector<BatchResult> results = ProblemResults();
    {
        Busy busy(*this);
        // The plan is not empty here, so the maximum is at least 1 and the bar shows real
        // progress.
        Progress progress(this, kCaption, static_cast<int>(plan.size()));
        for (Planned& p : plan) {
            progress.step(QString("Exporting %1").arg(ShownText(p.source.path)));
            if (p.result.failure.empty()) ExportPlanned(folder, p);
            // Entries passed over are added too, so each planned calendar has its line. The move
            // empties the plan's results, which are not read again.
            results.push_back(std::move(p.result));
        }
    }
    QString closing;
    switch (BatchExitStatus(results)) {
    case kBatchWritten: closing = "Every chosen calendar was written."; break;
    case kBatchNothingWritten: closing = "Nothing was written: the chosen calendars hold nothing to export."; break;
    case kBatchWithWarnings: closing = "Every chosen calendar was written; see the warnings."; break;
    default: closing = "Some calendars were not written; see the lines marked failed."; break;
    }
    txt_Report->setPlainText(QString::fromStdString(BatchTable(results)) + "\n" + closing);
}

}  // namespace ovw
