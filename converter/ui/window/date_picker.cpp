// The date range of the main window: two read-only date fields that change
// only through the calendar panel shown beside them while one has the focus.
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTextCharFormat>

#include "converter/support/dates.h"
#include "converter/ui/window/bevel_panel.h"
#include "converter/ui/window/spin_button.h"
#include "converter/ui/window/tmain.h"

namespace ovw {
namespace {

const QColor kAqua(0, 255, 255);
// One picture serves for reading and writing, so that ShowDatePicker can read back what
// CalendarChange put into a field.
constexpr std::string_view kDatePicture = kRangePicture;

// A null colour brings back the application's own base colour for such a field, so no earlier
// colour has to be remembered.
void SetFieldColour(QLineEdit* field, const QColor* colour) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour ? *colour : QApplication::palette(field).color(QPalette::Base));
    field->setPalette(palette);
}

}  // namespace

// Builds the range panel and the hidden calendar panel. Both belong to this window and the other
// controls to their panel, so Qt deletes them all with the window, and each control's position
// counts from its panel's corner.
void TMain::CreateDateControls() {
    Panel1 = new BevelPanel(Bevel::Lowered, Bevel::Raised, 1, this);
    Panel1->setGeometry(10, 195, 175, 100);
    Label2 = new QLabel("Date Range", Panel1);
    Label2->setGeometry(10, 5, 76, 17);
    Label3 = new QLabel("&From:", Panel1);
    Label3->setGeometry(10, 32, 37, 16);
    Label4 = new QLabel("T&o:", Panel1);
    Label4->setGeometry(10, 64, 20, 16);
    fld_StartDate = new QLineEdit(Panel1);
    fld_StartDate->setGeometry(55, 28, 100, 24);
    fld_StartDate->setReadOnly(true);
    fld_EndDate = new QLineEdit(Panel1);
    fld_EndDate->setGeometry(55, 59, 100, 24);
    fld_EndDate->setReadOnly(true);
    // The underlined letters in "From" and "To" work only through a buddy: the shortcut moves the
    // focus to that field.
    Label3->setBuddy(fld_StartDate);
    Label4->setBuddy(fld_EndDate);

    CalPanel = new BevelPanel(Bevel::Raised, Bevel::None, 1, this);
    CalPanel->setGeometry(188, 195, 305, 153);
    CalPanel->hide();
    FullDate = new QLabel(CalPanel);
    FullDate->setGeometry(16, 8, 161, 16);
    Calendar = new QCalendarWidget(CalPanel);
    Calendar->setGeometry(3, 29, 209, 120);
    // A fixed locale keeps the day names English, like the other texts here, whatever the system's
    // language.
    Calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    Calendar->setFirstDayOfWeek(Qt::Sunday);
    // With the bar hidden, the two spin buttons beside the grid step the month and the year.
    Calendar->setNavigationBarVisible(false);
    Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    Calendar->setGridVisible(true);
    // Day numbers from 1 January 1900 fit in 16 bits up to 6 June 2079.
    Calendar->setDateRange(QDate(1900, 1, 1), QDate(2079, 6, 6));
    QFont small = Calendar->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    Calendar->setFont(small);
    // Weekends look like every other day, as in a plain month grid.
    QTextCharFormat plain;
    plain.setForeground(Calendar->palette().color(QPalette::Text));
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) Calendar->setWeekdayTextFormat(day, plain);
    SpinButton1 = new SpinButton(CalPanel);
    SpinButton1->setGeometry(210, 30, 20, 41);
    Month = new QLabel("-/+ Month", CalPanel);
    Month->setGeometry(232, 44, 60, 16);
    SpinButton2 = new SpinButton(CalPanel);
    SpinButton2->setGeometry(210, 109, 20, 40);
    Label5 = new QLabel("-/+ Year", CalPanel);
    Label5->setGeometry(232, 126, 51, 16);

    struct Named {
        QWidget* widget;
        const char* name;
    };
    for (Named n :
         {Named {Panel1, "Panel1"}, Named {Label2, "Label2"}, Named {Label3, "Label3"}, Named {Label4, "Label4"},
          Named {fld_StartDate, "fld_StartDate"}, Named {fld_EndDate, "fld_EndDate"}, Named {CalPanel, "CalPanel"},
          Named {FullDate, "FullDate"}, Named {Calendar, "Calendar"}, Named {SpinButton1, "SpinButton1"},
          Named {Month, "Month"}, Named {SpinButton2, "SpinButton2"}, Named {Label5, "Label5"}})
        n.widget->setObjectName(n.name);
}

// CalendarChange writes to this field, so activeField_ has to be right before the calendar's date
// is set.
QLineEdit* TMain::ActiveDateField() const { return activeField_ == DateField::Start ? fld_StartDate : fld_EndDate; }

// activeField_ is set first because ShowDatePicker may run CalendarChange at once; with the old
// value still in place, the start date would be written into the end field.
void TMain::fld_StartDateEnter() {
    activeField_ = DateField::Start;
    SetFieldColour(fld_StartDate, &kAqua);
    SetFieldColour(fld_EndDate, nullptr);
    ShowDatePicker(fld_StartDate->text());
}

void TMain::fld_EndDateEnter() {
    activeField_ = DateField::End;
    SetFieldColour(fld_StartDate, nullptr);
    SetFieldColour(fld_EndDate, &kAqua);
    ShowDatePicker(fld_EndDate->text());
}

// A text that does not parse leaves the calendar on the day it had, but the panel still opens so
// that a date can be picked.
void TMain::ShowDatePicker(const QString& dateText) {
    PictureDate d = PictureToDMY(kDatePicture, dateText.toStdString());
    if (d.valid) SetCalendarDMY(d.date.day, d.date.month, d.date.year);
    CalPanel->show();
}

// Changes only what is seen: the dates, the calendar's selection and activeField_ stay as they
// are.
void TMain::HideDatePicker() {
    CalPanel->hide();
    SetFieldColour(fld_StartDate, nullptr);
    SetFieldColour(fld_EndDate, nullptr);
}

// A step onto a day that the new month lacks (31 January one month on,
// 29 February one year on) takes the last day of that month.
void TMain::SetCalendarDMY(int day, int month, int year) {
    // The shortened day is not remembered, as the next step starts from the selected date: 31
    // January 2023 goes to 28 February and then to 28 March.
    QDate date(year, month, std::min(day, MonthDays(month, year)));
    // A date outside the calendar's range is dropped, not moved to the nearest end: one month on
    // from 6 June 2079 changes nothing.
    if (!date.isValid() || date < Calendar->minimumDate() || date > Calendar->maximumDate()) return;
    // Both fields share one calendar, so entering a field whose date is already selected comes
    // here; setSelectedDate emits no selectionChanged for an unchanged date.
    if (date == Calendar->selectedDate()) {
        // No change for the grid, but the field and the label still follow.
        CalendarChange();
        return;
    }
    Calendar->setSelectedDate(date);
}

// Carries the selected day into the active field, in the range's picture, and into the label in
// words, such as "March 5, 2024".
void TMain::CalendarChange() {
    QDate d = Calendar->selectedDate();
    ActiveDateField()->setText(QString::fromStdString(DMYToPicture(kDatePicture, d.day(), d.month(), d.year())));
    std::string_view month = MonthName(d.month());
    // The length is passed along because a string_view need not end in a zero byte.
    FullDate->setText(QString::fromLatin1(month.data(), static_cast<qsizetype>(month.size())) + " " +
                      QString::number(d.day()) + ", " + QString::number(d.year()));
}

// Down goes forward in time and up goes back. December is handled apart, since month 13 is no
// date: 15 December 2024 leads to 15 January 2025.
void TMain::SpinButton1DownClick() {
    QDate d = Calendar->selectedDate();
    if (d.month() == 12) SetCalendarDMY(d.day(), 1, d.year() + 1);
    else SetCalendarDMY(d.day(), d.month() + 1, d.year());
}

// From January it goes to December of the year before; in January 1900 that is before the
// calendar's first day, so SetCalendarDMY ignores it.
void TMain::SpinButton1UpClick() {
    QDate d = Calendar->selectedDate();
    if (d.month() == 1) SetCalendarDMY(d.day(), 12, d.year() - 1);
    else SetCalendarDMY(d.day(), d.month() - 1, d.year());
}

// 29 February 2024 leads to 28 February 2025, and later steps keep the 28th, even in 2028.
void TMain::SpinButton2DownClick() {
    QDate d = Calendar->selectedDate();
    SetCalendarDMY(d.day(), d.month(), d.year() + 1);
}

// Any day of 1900 stays where it is, as 1899 lies outside the calendar's range.
void TMain::SpinButton2UpClick() {
    QDate d = Calendar->selectedDate();
    SetCalendarDMY(d.day(), d.month(), d.year() - 1);
}

}  // namespace ovw
