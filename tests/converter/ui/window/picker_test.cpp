// The date range picker: which field it serves, its colours, the grid and
// the month and year spinners.
#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

#include "converter/ui/window/spin_button.h"
#include "tests/converter/ui/window/gui_helpers.h"

namespace ovw {
namespace {

// Drives the date picker with focus changes and mouse clicks, then reads back the field texts, the
// long date label, the panel's visibility and the field colours. Entering a date field makes it
// the active one, and the day grid and both spinners then write to that field, so the tests enter
// a field before they click. The colours are compared with the palette the application gives such
// a field by default, which shows both that the active field is marked and that the mark is taken
// off again.
const QColor kAqua(0, 255, 255);

class PickerTest : public test::MainWindowTest {
protected:
    QColor Background(QLineEdit* field) const { return field->palette().color(QPalette::Base); }
    // Asks the application for its palette for this kind of widget, not the field for its own. A
    // colour set on the field does not show up here, so the result stays a valid reference while
    // the field is coloured.
    QColor WindowColour() const { return QApplication::palette(window->fld_StartDate).color(QPalette::Base); }

    // Clicks the day of the shown month in the calendar grid.
    void ClickDay(int day) {
        // QCalendarWidget offers no access to its cells, so the table view inside it is looked up
        // by type.
        auto* view = window->Calendar->findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int col = 0; col < model->columnCount(); ++col) {
                QModelIndex at = model->index(row, col);
                // Row 0 is the header. Days of the neighbouring months are
                // drawn too: late days in the first two weeks, early days in
                // the last two.
                int shown = model->data(at).toInt();
                // The same number can appear twice in the grid. A 30 in row 1 belongs to the month
                // before and a 3 in row 6 to the month after, so both are passed over.
                bool ofShownMonth = row > 0 && !(row <= 2 && shown > 14) && !(row >= 5 && shown < 15);
                if (ofShownMonth && shown == day) {
                    // visualRect is in viewport coordinates, so the click has to go to the
                    // viewport and not to the view.
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
                    return;
                }
            }
        FAIL() << "no day " << day << " in the grid";
    }
    // The lower arrow moves forward in time and the upper arrow back, as the spinner cases below
    // expect.
    void Click(SpinButton* spinner, bool lowerArrow) {
        QTest::mouseClick(lowerArrow ? spinner->downArrow() : spinner->upArrow(), Qt::LeftButton);
    }
};

TEST_F(PickerTest, EnteringADateFieldShowsThePickerOnItsDateAndColoursIt) {
    Enter(window->fld_StartDate);
    EXPECT_TRUE(window->CalPanel->isVisible());
    EXPECT_EQ(window->activeField(), TMain::DateField::Start);
    EXPECT_EQ(Background(window->fld_StartDate), kAqua);
    EXPECT_EQ(Background(window->fld_EndDate), WindowColour());
    EXPECT_EQ(window->Calendar->selectedDate(), QDate(1995, 1, 1));
    EXPECT_EQ(window->FullDate->text(), "January 1, 1995");

    Enter(window->fld_EndDate);
    EXPECT_TRUE(window->CalPanel->isVisible());
    EXPECT_EQ(window->activeField(), TMain::DateField::End);
    EXPECT_EQ(Background(window->fld_StartDate), WindowColour());
    EXPECT_EQ(Background(window->fld_EndDate), kAqua);
    EXPECT_EQ(window->FullDate->text(), "July 4, 1995");
    // Neither field changed by being entered.
    EXPECT_EQ(window->fld_StartDate->text(), "01/01/1995");
    EXPECT_EQ(window->fld_EndDate->text(), "07/04/1995");
}

TEST_F(PickerTest, ClickingADayInTheGridSetsTheActiveField) {
    Enter(window->fld_StartDate);
    ClickDay(15);
    EXPECT_EQ(window->fld_StartDate->text(), "01/15/1995");
    EXPECT_EQ(window->fld_EndDate->text(), "07/04/1995");
    EXPECT_EQ(window->FullDate->text(), "January 15, 1995");
    // The grid took the focus and the picker stays, still on the start field.
    EXPECT_TRUE(window->Calendar->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(window->CalPanel->isVisible());
    // The year spinner is clicked while the grid has the focus. That the start field moves from
    // 1995 to 1996 shows that the active field outlasts the loss of focus.
    Click(window->SpinButton2, true);
    EXPECT_EQ(window->fld_StartDate->text(), "01/15/1996");
}

TEST_F(PickerTest, SpinnersStepMonthsAndYearsAndClampToTheMonthsLastDay) {
    struct Case {
        const char* from;
        bool monthSpinner;
        bool lowerArrow;
        const char* to;
        const char* words;
    };
    // The day is kept where the new month has it and is otherwise cut to that month's last day:
    // 01/31/1995 one month on gives 02/28/1995, while 03/31/1996 one month back gives 02/29/1996,
    // a leap year. Month steps carry into the year.
    const Case cases[] = {
        {"12/01/1995", true, true, "01/01/1996", "January 1, 1996"},
        {"01/01/1996", true, false, "12/01/1995", "December 1, 1995"},
        {"06/15/1995", true, true, "07/15/1995", "July 15, 1995"},
        {"06/15/1995", true, false, "05/15/1995", "May 15, 1995"},
        {"01/31/1995", true, true, "02/28/1995", "February 28, 1995"},
        {"03/31/1996", true, false, "02/29/1996", "February 29, 1996"},
        {"05/31/1995", true, true, "06/30/1995", "June 30, 1995"},
        {"07/04/1995", false, true, "07/04/1996", "July 4, 1996"},
        {"07/04/1995", false, false, "07/04/1994", "July 4, 1994"},
        {"02/29/1996", false, true, "02/28/1997", "February 28, 1997"},
    };
    for (const Case& c : cases) {
        // The end field still has the focus after the previous case, so the focus is moved away
        // first. Entering the field is then a real change of focus that picks up the new text.
        Enter(window->cmb_SelectConversion);
        window->fld_EndDate->setText(c.from);
        Enter(window->fld_EndDate);
        Click(c.monthSpinner ? window->SpinButton1 : window->SpinButton2, c.lowerArrow);
        EXPECT_EQ(window->fld_EndDate->text(), c.to) << c.from << (c.lowerArrow ? " lower" : " upper");
        EXPECT_EQ(window->FullDate->text(), c.words) << c.from;
        EXPECT_EQ(QApplication::focusWidget(), window->fld_EndDate) << "a spinner takes no focus";
    }
    // December 1995 one month on and back again, in two steps.
    window->fld_StartDate->setText("12/10/1995");
    Enter(window->fld_StartDate);
    Click(window->SpinButton1, true);
    EXPECT_EQ(window->fld_StartDate->text(), "01/10/1996");
    Click(window->SpinButton1, false);
    EXPECT_EQ(window->fld_StartDate->text(), "12/10/1995");
}

TEST_F(PickerTest, OtherControlsAndButtonsHideThePickerAndResetTheColours) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"source field", [&] { Enter(window->fld_InputFile); }},
        {"target field", [&] { Enter(window->fld_OutputFile); }},
        {"conversion type", [&] { Enter(window->cmb_SelectConversion); }},
        {"tab back from the date fields",
         [&] {
             // Each key goes to the widget that has the focus at that moment, so the second one
             // starts from where the first one led.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
         }},
        {"source button",
         [&] {
             // The answer is arranged before the click, because the dialog is open while the click
             // is still being handled.
             auto answered = test::AnswerNext<QFileDialog>([](QFileDialog& d) { d.reject(); });
             QTest::mouseClick(window->pb_SelectInput, Qt::LeftButton);
             EXPECT_TRUE(*answered);
         }},
        {"target button",
         [&] {
             auto answered = test::AnswerNext<QFileDialog>([](QFileDialog& d) { d.reject(); });
             QTest::mouseClick(window->pb_SelectOutput, Qt::LeftButton);
             EXPECT_TRUE(*answered);
         }},
    };
    for (const Case& c : cases) {
        Enter(window->fld_StartDate);
        // Without a visible picker at the start, the check that the action hides it would prove
        // nothing.
        ASSERT_TRUE(window->CalPanel->isVisible()) << c.what;
        c.act();
        EXPECT_FALSE(window->CalPanel->isVisible()) << c.what;
        EXPECT_EQ(Background(window->fld_StartDate), WindowColour()) << c.what;
        EXPECT_EQ(Background(window->fld_EndDate), WindowColour()) << c.what;
    }
}

}  // namespace
}  // namespace ovw
