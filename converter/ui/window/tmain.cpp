#include "converter/ui/window/tmain.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyle>
#include <algorithm>
#include <filesystem>

#include "common/file_error.h"
#include "common/files.h"
#include "common/status.h"
#include "converter/export/export_loader.h"
#include "converter/support/dates.h"
#include "converter/ui/window/bevel_panel.h"
#include "converter/ui/window/messages.h"
#include "converter/ui/window/scan_dialog.h"
#include "converter/ui/window/spin_button.h"

namespace ovw {
namespace {

constexpr int kClientWidth = 541;
constexpr int kClientHeight = 461;

const QString kCaption = "Orvella DOS to Orvella Windows Calendar Conversion Utility";
const QString kSourceFilter = "OV Classic/Plus (.APP)|*.APP|Orvella 2.0 (.DB)|*.DB";
const QString kTargetFilter = "OVWindows 1.x (.OVW)|*.OVW";
const QString kIcsFilter = "iCalendar (.ics)|*.ics";
// Item data of the list's entries. The export entries follow the three
// conversions: the three DOS editions in the same order, then the Windows
// edition's own files. Each entry carries the edition it reads; an export
// entry also the DOS edition whose source filter it starts with.
constexpr int kConversionRole = Qt::UserRole;  // the DOS Edition
constexpr int kExportRole = Qt::UserRole + 1;  // the Edition of an export entry
const QString kOvwSourceFilter = "OVWindows 1.x (.OVW)|*.OVW";
constexpr std::string_view kExportStatusTitle = "Orvella DOS Calendar to iCalendar Export Status";
const QString kSourceTitle = "Select Source File: Input";
const QString kTargetTitle = "Select Target File: Output";
const QString kNoFileSelected = "No File Selected";

// The code pages of the exports' list: the DOS editions' (the default
// first), and the Windows edition's, which only its own entry shows.
struct CodePageName {
    int number;
    const char* name;
};
const CodePageName kCodePageNames[] = {
    {437, "US"},     {850, "Western Europe"},   {852, "Central Europe"}, {860, "Portuguese"}, {863, "Canadian French"},
    {865, "Nordic"}, {kWindows1252, "Windows"},
};
const QString kFloatingTime = "floating local time";

// How a failed run's lines end: a conversion with the line of a run that
// wrote no calendar, and an empty line, as RunConversion ends them; an
// export with its own such line, and the prompt right after, as a written
// export.
constexpr FailedRunEnd kConversionFailed {": Orvella for Windows Calendar NOT Created", true};
constexpr FailedRunEnd kExportFailed {": iCalendar File NOT Created", false};

// File names travel to the run in the system's own encoding.
std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString FileNameText(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

template <class Widget>
Widget* Place(Widget* widget, int x, int y, int width, int height) {
    widget->setGeometry(x, y, width, height);
    return widget;
}

}  // namespace

QStringList TimeZoneNames() {
    namespace fs = std::filesystem;
    // Every part of a zone's name starts with a capital; the folder's other
    // files (zone.tab, leapseconds, posixrules, ...) are no zone names, and
    // the posix/ and right/ copies not the names libical takes.
    static const QRegularExpression kZoneName("^[A-Z][^/]*(/[A-Z][^/]*)*$");
    QStringList names;
    for (const char* folder : {"/usr/share/zoneinfo", "/usr/lib/zoneinfo", "/usr/share/lib/zoneinfo"}) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().lexically_relative(folder).generic_string();
            if (it.depth() == 0 && (name == "posix" || name == "right")) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_symlink() && !it->is_regular_file()) continue;
            const QString zone = QString::fromStdString(name);
            if (kZoneName.match(zone).hasMatch()) names << zone;
        }
        break;
    }
    names.sort();
    return names;
}

QStringList NameFilters(const QString& filter) {
    QStringList parts = filter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
    return filters;
}

bool TOpenDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent, title);
    dialog.setObjectName("FileOpen");
    // Qt's own dialog behaves the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Both buttons share the dialog, and a target usually does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters = NameFilters(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.at(std::clamp<qsizetype>(filterIndex, 1, filters.size()) - 1));
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName = chosen.first();
    // The dialog names its filter without the patterns it hides.
    QString selected = dialog.selectedNameFilter();
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == selected || filters[i].startsWith(selected + " (")) filterIndex = static_cast<int>(i) + 1;
    return true;
}

TMain::TMain(QWidget* parent) : QWidget(parent) {
    setObjectName("Main");
    setWindowTitle(kCaption);
    // A single border: system menu and minimize box, no maximize, no sizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    CreateDateControls();
    CreateExportControls();
    ConnectHandlers();
    // Both windows' places come from the screen's free area at once: this
    // one where the status window, when it opens, has room beside it.
    statusWindow_.placeBeside(this);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(MainWindowPlace(frameGeometry().size(), TextConsole::standardSize(), screen->availableGeometry()));
    FormCreate();
    cmb_SelectConversion->setFocus(Qt::OtherFocusReason);
}

// The focus leaves the controls while the widget part of the window is torn
// down, after this part is gone: no handler may run then.
TMain::~TMain() { disconnect(focusWatch_); }

void TMain::CreateControls() {
    GroupBox1 = Place(new QGroupBox(this), 10, 24, 516, 162);
    GroupBox1->setObjectName("GroupBox1");
    QPalette silver = GroupBox1->palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    GroupBox1->setPalette(silver);
    GroupBox1->setAutoFillBackground(true);

    Label1 = Place(new QLabel("&Conversion Type", GroupBox1), 8, 16, 110, 16);
    cmb_SelectConversion = Place(new QComboBox(this), 20, 63, 351, 24);
    cmb_SelectConversion->setEditable(false);
    auto addEntry = [&](std::string_view text, Edition conversion) {
        cmb_SelectConversion->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        cmb_SelectConversion->setItemData(cmb_SelectConversion->count() - 1, static_cast<int>(conversion),
                                          kConversionRole);
    };
    for (const EditionNames& e : Editions())
        if (!e.conversionEntry.empty()) addEntry(e.conversionEntry, e.edition);
    for (const EditionNames& e : Editions()) {
        if (e.exportEntry.empty()) continue;
        addEntry(e.exportEntry, IsDosEdition(e.edition) ? e.edition : Edition::Classic);
        cmb_SelectConversion->setItemData(cmb_SelectConversion->count() - 1, static_cast<int>(e.edition), kExportRole);
    }
    Label1->setBuddy(cmb_SelectConversion);

    pb_SelectInput = Place(new QPushButton("Select &Source File ...", this), 20, 100, 163, 30);
    pb_SelectInput->setFocusPolicy(Qt::ClickFocus);
    fld_InputFile = Place(new QLineEdit(this), 200, 103, 311, 25);
    pb_SelectOutput = Place(new QPushButton("Select &Target File ...", this), 20, 140, 166, 30);
    pb_SelectOutput->setFocusPolicy(Qt::ClickFocus);
    fld_OutputFile = Place(new QLineEdit(this), 200, 144, 311, 25);

    pb_Convert =
        Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "Convert", this), 10, 404, 125, 30);
    // In the middle of the bottom row, between Convert and Exit.
    pb_ScanFolder = Place(new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), "Scan a Fo&lder ...", this),
                          196, 404, 149, 30);
    pb_Exit =
        Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Exit", this), 402, 404, 125, 30);
    // pb_Exit is the window's cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, pb_Exit, &QPushButton::click);

    struct Named {
        QWidget* widget;
        const char* name;
    };
    for (Named n :
         {Named {Label1, "Label1"}, Named {cmb_SelectConversion, "cmb_SelectConversion"},
          Named {pb_SelectInput, "pb_SelectInput"}, Named {fld_InputFile, "fld_InputFile"},
          Named {pb_SelectOutput, "pb_SelectOutput"}, Named {fld_OutputFile, "fld_OutputFile"},
          Named {pb_Convert, "pb_Convert"}, Named {pb_ScanFolder, "pb_ScanFolder"}, Named {pb_Exit, "pb_Exit"}})
        n.widget->setObjectName(n.name);
}

void TMain::CreateExportControls() {
    Panel2 = Place(new BevelPanel(Bevel::Lowered, Bevel::Raised, 1, this), 10, 356, 516, 40);
    Label6 = Place(new QLabel("Code &Page:", Panel2), 10, 12, 72, 16);
    cmb_CodePage = Place(new QComboBox(Panel2), 85, 8, 170, 24);
    for (const CodePageName& page : kCodePageNames) {
        cmb_CodePage->addItem(QString::number(page.number) + " (" + page.name + ")", page.number);
        // Windows-1252 comes with the Windows edition's entry, not by choice.
        if (page.number == kWindows1252)
            if (auto* items = qobject_cast<QStandardItemModel*>(cmb_CodePage->model()))
                items->item(cmb_CodePage->count() - 1)->setEnabled(false);
    }
    Label6->setBuddy(cmb_CodePage);

    Label7 = Place(new QLabel("Time &Zone:", Panel2), 270, 12, 72, 16);
    cmb_TimeZone = Place(new QComboBox(Panel2), 345, 8, 161, 24);
    cmb_TimeZone->setEditable(true);
    cmb_TimeZone->setInsertPolicy(QComboBox::NoInsert);
    const QStringList zones = TimeZoneNames();
    cmb_TimeZone->addItem(kFloatingTime);
    cmb_TimeZone->addItems(zones);
    // Typing any part of a name ("berlin") offers the zones that hold it.
    auto* completer = new QCompleter(zones, cmb_TimeZone);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    cmb_TimeZone->setCompleter(completer);
    Label7->setBuddy(cmb_TimeZone);

    struct Named {
        QWidget* widget;
        const char* name;
    };
    for (Named n : {Named {Panel2, "Panel2"}, Named {Label6, "Label6"}, Named {cmb_CodePage, "cmb_CodePage"},
                    Named {Label7, "Label7"}, Named {cmb_TimeZone, "cmb_TimeZone"}})
        n.widget->setObjectName(n.name);
}

void TMain::ConnectHandlers() {
    connect(pb_SelectInput, &QPushButton::clicked, this, &TMain::pb_SelectInputClick);
    connect(pb_SelectOutput, &QPushButton::clicked, this, &TMain::pb_SelectOutputClick);
    connect(pb_Convert, &QPushButton::clicked, this, &TMain::pb_ConvertClick);
    connect(pb_ScanFolder, &QPushButton::clicked, this, &TMain::pb_ScanFolderClick);
    connect(pb_Exit, &QPushButton::clicked, this, &TMain::pb_ExitClick);
    connect(cmb_SelectConversion, &QComboBox::currentIndexChanged, this, &TMain::cmb_SelectConversionChange);
    connect(Calendar, &QCalendarWidget::selectionChanged, this, &TMain::CalendarChange);
    connect(SpinButton1, &SpinButton::upClick, this, &TMain::SpinButton1UpClick);
    connect(SpinButton1, &SpinButton::downClick, this, &TMain::SpinButton1DownClick);
    connect(SpinButton2, &SpinButton::upClick, this, &TMain::SpinButton2UpClick);
    connect(SpinButton2, &SpinButton::downClick, this, &TMain::SpinButton2DownClick);
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { ControlEntered(now); });

    QWidget::setTabOrder(cmb_SelectConversion, fld_InputFile);
    QWidget::setTabOrder(fld_InputFile, fld_OutputFile);
    QWidget::setTabOrder(fld_OutputFile, fld_StartDate);
    QWidget::setTabOrder(fld_StartDate, fld_EndDate);
    QWidget::setTabOrder(fld_EndDate, Calendar);
    QWidget::setTabOrder(Calendar, cmb_CodePage);
    QWidget::setTabOrder(cmb_CodePage, cmb_TimeZone);
    QWidget::setTabOrder(cmb_TimeZone, pb_Convert);
    QWidget::setTabOrder(pb_Convert, pb_ScanFolder);
    QWidget::setTabOrder(pb_ScanFolder, pb_Exit);
}

// A control's enter handler runs when the focus moves to it from another
// control of this window, not when the window itself is activated again
// (after a message box, say): the window remembers its active control.
void TMain::ControlEntered(QWidget* now) {
    if (!now || now->window() != this) return;
    QWidget* controls[] = {
        cmb_SelectConversion, fld_InputFile,  fld_OutputFile,  fld_StartDate, fld_EndDate,   Calendar, cmb_CodePage,
        cmb_TimeZone,         pb_SelectInput, pb_SelectOutput, pb_Convert,    pb_ScanFolder, pb_Exit};
    auto hit = std::find_if(std::begin(controls), std::end(controls),
                            [now](QWidget* c) { return c == now || c->isAncestorOf(now); });
    if (hit == std::end(controls) || *hit == activeControl_) return;
    activeControl_ = *hit;
    if (activeControl_ == cmb_SelectConversion) cmb_SelectConversionEnter();
    else if (activeControl_ == cmb_CodePage || activeControl_ == cmb_TimeZone) HideDatePicker();
    else if (activeControl_ == fld_InputFile) fld_InputFileEnter();
    else if (activeControl_ == fld_OutputFile) fld_InputFileCheck();
    else if (activeControl_ == fld_StartDate) fld_StartDateEnter();
    else if (activeControl_ == fld_EndDate) fld_EndDateEnter();
}

void TMain::FormCreate() {
    cmb_SelectConversion->setCurrentIndex(2);
    UpdateExportControls();
    DMY today = DayToDMY(TodayNumber());
    // 1 January of this year to today can pass the checks only in the years
    // they accept; in any other year the window starts with the whole range
    // the checks accept, so that its defaults convert.
    const bool inRunYears = today.year >= kFirstRunYear && today.year <= kLastRunYear;
    const int startYear = inRunYears ? today.year : kFirstRunYear;
    fld_StartDate->setText(QString::fromStdString(DMYToPicture(kRangePicture, 1, 1, startYear)));
    SetCalendarDMY(1, 1, startYear);
    const std::string end =
        inRunYears ? DayToPicture(kRangePicture, TodayNumber()) : DMYToPicture(kRangePicture, 31, 12, kLastRunYear);
    fld_EndDate->setText(QString::fromStdString(end));
}

void TMain::cmb_SelectConversionEnter() { HideDatePicker(); }

void TMain::fld_InputFileEnter() { HideDatePicker(); }

void TMain::pb_SelectInputClick() {
    HideDatePicker();
    const bool ovwSource = ExportSelected() && IsWindowsEdition(SelectedExportType());
    FileOpen.filter = ovwSource ? kOvwSourceFilter : kSourceFilter;
    FileOpen.filterIndex = !ovwSource && SelectedType() == Edition::V2 ? 2 : 1;
    FileOpen.title = kSourceTitle;
    FileOpen.fileName = fld_InputFile->text();
    if (FileOpen.Execute(this)) {
        fld_InputFile->setText(FileOpen.fileName);
        SetDefaultTarget();
        FileOpen.fileName = fld_OutputFile->text();
    } else {
        fld_InputFile->setText(kNoFileSelected);
    }
}

void TMain::pb_SelectOutputClick() {
    HideDatePicker();
    FileOpen.filter = ExportSelected() ? kIcsFilter : kTargetFilter;
    FileOpen.filterIndex = 1;
    FileOpen.title = kTargetTitle;
    FileOpen.Execute(this);
    fld_OutputFile->setText(FileOpen.fileName);
}

void TMain::fld_InputFileCheck() {
    HideDatePicker();
    if (FileExists(FileNameBytes(fld_InputFile->text())) && fld_OutputFile->text().size() < 3) SetDefaultTarget();
}

// The source name keeps its case: on this system it names a real file, and
// an upper-cased copy would name another or none.
void TMain::SetDefaultTarget() {
    std::string source = FileNameBytes(fld_InputFile->text());
    fld_OutputFile->setText(FileNameText(ExportSelected() ? DefaultIcsName(source) : DefaultTargetName(source)));
}

void TMain::TakeSourceFile(const QString& file) {
    fld_InputFile->setText(file);
    const std::string source = FileNameBytes(file);
    if (!FileExists(source)) return;
    if (std::optional<int> entry = EntryForContent(source)) cmb_SelectConversion->setCurrentIndex(*entry);
    SetDefaultTarget();
}

std::optional<int> TMain::EntryForContent(const std::string& source) const {
    std::optional<Edition> edition;
    try {
        edition = DetectEdition(source);
    } catch (const FileError&) {
        // Unreadable: the entry stays, and Convert reports the file.
        return std::nullopt;
    }
    // A DOS calendar gets its edition's conversion, a file of the Windows
    // edition its export.
    if (edition) return EntryReading(*edition, false);
    return std::nullopt;
}

bool TMain::ExportSelected() const { return cmb_SelectConversion->currentData(kExportRole).isValid(); }

Edition TMain::SelectedType() const {
    return static_cast<Edition>(cmb_SelectConversion->currentData(kConversionRole).toInt());
}

Edition TMain::SelectedExportType() const {
    return static_cast<Edition>(cmb_SelectConversion->currentData(kExportRole).toInt());
}

int TMain::SelectedCodePage() const { return cmb_CodePage->currentData().toInt(); }

int TMain::SelectedDosCodePage() const {
    const int page = SelectedCodePage();
    return page == kWindows1252 ? cmb_CodePage->itemData(dosCodePageItem_).toInt() : page;
}

std::string TMain::SelectedTimezone() const {
    const QString zone = cmb_TimeZone->currentText().trimmed();
    return zone == kFloatingTime ? std::string() : zone.toStdString();
}

void TMain::UpdateExportControls() {
    const bool exporting = ExportSelected();
    const bool windowsEdition = exporting && IsWindowsEdition(SelectedExportType());
    Panel2->setEnabled(exporting);
    const int windowsItem = cmb_CodePage->findData(kWindows1252);
    const bool showsWindows = cmb_CodePage->currentIndex() == windowsItem;
    if (windowsEdition && !showsWindows) {
        dosCodePageItem_ = cmb_CodePage->currentIndex();
        cmb_CodePage->setCurrentIndex(windowsItem);
    } else if (!windowsEdition && showsWindows) {
        cmb_CodePage->setCurrentIndex(dosCodePageItem_);
    }
    cmb_CodePage->setEnabled(exporting && !windowsEdition);
}

// Moving between a conversion and an export changes the kind of target; a
// source already chosen gets the default target of the new kind.
void TMain::cmb_SelectConversionChange() {
    UpdateExportControls();
    bool exporting = ExportSelected();
    if (exporting == exportShown_) return;
    exportShown_ = exporting;
    if (FileExists(FileNameBytes(fld_InputFile->text()))) SetDefaultTarget();
}

RunChoices TMain::CurrentChoices() const {
    RunChoices c;
    c.type = SelectedType();
    // A copied folder may have changed the case of the name typed.
    c.source = SourceAsFound(FileNameBytes(fld_InputFile->text()));
    c.target = FileNameBytes(fld_OutputFile->text());
    c.range = ParseRange(fld_StartDate->text().toStdString(), fld_EndDate->text().toStdString());
    return c;
}

// The question names the file it is about: the run's question for the
// target alone does not, so the target goes on a line of its own above it.
bool TMain::AskOverwrite(const std::string& target, std::string_view question) {
    const std::string text =
        question == kMsgOverwrite ? target + "\r\r" + std::string(question) : std::string(question);
    return ShowMessage(this, QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<int> TMain::EntryReading(Edition edition, bool exporting) const {
    // Only an export reads the Windows edition's files, through the
    // calendar's entry.
    exporting = exporting || IsWindowsEdition(edition);
    const int wanted = static_cast<int>(EntryEditionOf(edition));
    for (int item = 0; item < cmb_SelectConversion->count(); ++item) {
        const QVariant exportEdition = cmb_SelectConversion->itemData(item, kExportRole);
        const int conversion = cmb_SelectConversion->itemData(item, kConversionRole).toInt();
        if (exporting ? exportEdition.isValid() && exportEdition.toInt() == wanted
                      : !exportEdition.isValid() && conversion == wanted)
            return item;
    }
    return std::nullopt;
}

bool TMain::RefuseContradictedType(const std::string& source) {
    // A missing source is the checks' first report.
    if (!FileExists(source)) return false;
    std::optional<EditionConflict> conflict;
    try {
        conflict = CheckEdition(SelectedType(), DetectEdition(source), source);
    } catch (const FileError&) {
        // An unreadable source is the run's to report.
        return false;
    }
    if (!conflict) return false;
    ShowEditionConflict(*conflict);
    return true;
}

void TMain::ShowEditionConflict(const EditionConflict& conflict) {
    std::optional<int> entry = conflict.instead ? EntryReading(*conflict.instead, ExportSelected()) : std::nullopt;
    const std::string choose =
        entry ? "Please choose \"" + cmb_SelectConversion->itemText(*entry).toStdString() + "\" as Conversion Type."
              : std::string("Please choose the Conversion Type of the edition that wrote it.");
    ShowMessage(this, QMessageBox::Warning, conflict.message + "\r\r" + choose);
    FocusControl(cmb_SelectConversion);
}

void TMain::ShowCheckFailure(const CheckFailure& failure) {
    if (!failure.message.empty()) ShowMessage(this, QMessageBox::Warning, failure.message);
    QWidget* target = fld_InputFile;
    switch (failure.focus) {
    case FocusTarget::InputFile: target = fld_InputFile; break;
    case FocusTarget::OutputFile: target = fld_OutputFile; break;
    case FocusTarget::StartDate: target = fld_StartDate; break;
    case FocusTarget::EndDate: target = fld_EndDate; break;
    }
    FocusControl(target);
}

// As a form's own focus move: the control's enter handler runs at once, even
// while the window waits to be activated again after a dialog.
void TMain::FocusControl(QWidget* control) {
    activateWindow();
    control->setFocus(Qt::OtherFocusReason);
    ControlEntered(control);
}

// The window's own checks of an export: the source, the overwrite question
// and the order of the two dates; the years of the Windows edition's file
// do not apply.
std::optional<CheckFailure> TMain::CheckExportRun(const RunChoices& c, bool& replaceExisting) {
    if (auto missing = SourceMissingMessage(c.source)) return CheckFailure {*missing, FocusTarget::InputFile};
    if (auto message = ExportTargetMessage(c.target, c.source)) return CheckFailure {*message, FocusTarget::OutputFile};
    if (FileExists(c.target)) {
        if (!AskOverwrite(c.target, kMsgOverwrite)) return CheckFailure {"", FocusTarget::OutputFile};
        replaceExisting = true;
    }
    const RangeDay start = c.range.start, end = c.range.end;
    if (start == kNoRangeDay || end == kNoRangeDay || end < start)
        return CheckFailure {std::string(kMsgEndAfterStart), FocusTarget::EndDate};
    return std::nullopt;
}

void TMain::RunExportEntry() {
    RunChoices c = CurrentChoices();
    ExportChoices choices;
    choices.type = SelectedExportType();
    // The DOS editions' texts are read in the code page chosen; the module
    // refuses a zone libical lacks.
    choices.codePage = SelectedCodePage();
    choices.timezone = SelectedTimezone();
    choices.source = c.source;
    choices.target = c.target;
    choices.range = c.range;
    // The export's own check, as the command line's: the content against
    // the entry, and Windows-1252 for the Windows edition's files (the
    // entry offers no code page for them). A missing source is the
    // checks' first report, an unreadable one the run's.
    if (FileExists(c.source)) {
        try {
            if (auto refusal = CheckExportChoices(choices, choices.type, false)) {
                ShowEditionConflict(refusal->conflict);
                return;
            }
        } catch (const FileError&) {}
    }
    if (auto failure = CheckExportRun(c, choices.replaceExisting)) {
        ShowCheckFailure(*failure);
        return;
    }
    RunInStatusWindow(kExportStatusTitle, kExportFailed, [&] {
        RunExportThroughModule(choices, statusWindow_);
        WaitForEnter(statusWindow_, kFinalPrompt);
    });
}

void TMain::RunInStatusWindow(std::string_view title, const FailedRunEnd& failed, const std::function<void()>& run) {
    statusWindow_.setTitle(title);
    pb_Convert->setEnabled(false);
    try {
        std::optional<std::string> why;
        try {
            run();
        } catch (const FileError& e) {
            why = e.what();
        } catch (const ExportChoiceError& e) {
            why = e.what();
        }
        if (why) EndFailedRun(failed, *why);
    } catch (const RunAbandoned&) {
        // The user left while the run waited for Enter; the program is ending.
        return;
    }
    pb_Convert->setEnabled(true);
    if (exiting_ || !isVisible()) return;
    FocusControl(pb_Exit);
}

// The run stopped where it failed; its lines end as those of a finished run
// do, with a closing line and the final prompt. The box says why, and then
// the status window waits for Enter as after any run; the window is then
// ready for another try.
void TMain::EndFailedRun(const FailedRunEnd& failed, const std::string& why) {
    if (!statusWindow_.atLineStart()) statusWindow_.endLine();
    StatusLine(statusWindow_, failed.line);
    if (failed.emptyLineAfter) statusWindow_.endLine();
    statusWindow_.write(kFinalPrompt);
    if (!exiting_) ShowMessage(this, QMessageBox::Critical, why);
    statusWindow_.waitForEnter();
}

void TMain::pb_ConvertClick() {
    HideDatePicker();
    if (ExportSelected()) {
        RunExportEntry();
        return;
    }
    RunChoices choices = CurrentChoices();
    if (RefuseContradictedType(choices.source)) return;
    std::optional<CheckFailure> failure;
    try {
        failure = CheckRunChoices(choices, [&](std::string_view q) { return AskOverwrite(choices.target, q); });
    } catch (const FileError& e) {
        // A name the run would write is taken by something it must not
        // replace; nothing was read or written.
        ShowMessage(this, QMessageBox::Critical, e.what());
        return;
    }
    if (failure) {
        ShowCheckFailure(*failure);
        return;
    }
    RunInStatusWindow(kStatusTitle, kConversionFailed, [&] { RunConversion(choices, statusWindow_); });
}

void TMain::pb_ScanFolderClick() {
    HideDatePicker();
    ExportChoices shared;
    shared.codePage = SelectedDosCodePage();
    shared.timezone = SelectedTimezone();
    ScanDialog dialog(shared, this);
    dialog.exec();
}

void TMain::pb_ExitClick() {
    exiting_ = true;
    statusWindow_.destroyWindow();
    close();
    emit exitRequested();
}

void TMain::closeEvent(QCloseEvent* event) {
    if (!exiting_) statusWindow_.programEnding();
    QWidget::closeEvent(event);
}

}  // namespace ovw
