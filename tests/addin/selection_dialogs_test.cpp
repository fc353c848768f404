// The selection, comment and fax dialogs, shown offscreen and driven as a
// user would, with a scripted cardfile server on a private bus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "addin/src/macros.h"
#include "addin/src/settings.h"
#include "tests/addin/dialog_driver.h"
#include "tests/addin/support.h"

namespace ovw::addin {
namespace {

using ovw::test::Control;
using ovw::test::ReadFile;
using ovw::test::ScriptedServer;
using ovw::test::TempDir;
using ovw::test::WhenDialogOpens;
using ovw::test::WriteFile;

// Reads all entries in order, empty ones included, so a test can compare the whole list after the
// dialog has closed.
QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Presses the button with this control id. In the dialogs here 1 accepts, 2 gives up with the
// result -1, and 101 browses for a cardfile.
void Click(QDialog& dialog, int id) { Control<QPushButton>(dialog, id)->click(); }

// Gives each test its own settings directory and message bus. A ScriptedServer connects through
// the address that bus_ has put into the environment, so it has to be constructed after this base
// and destroyed before it.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OVW_WINDIR", dir_.path().c_str(), 1);
        // The directory has to be set first, since the setting goes to the ORVELLA.INI found
        // through OVW_WINDIR.
        WriteSetting("Cardfile", "CARDS");
    }
    std::string Ini() const { return ReadFile(dir_ / "ORVELLA.INI"); }
    TempDir dir_;
    ovw::test::PrivateBus bus_;
};

class SelectCardTest : public DialogTest {
protected:
    // Runs SELECTCARD; steps act on the open dialog.
    std::int16_t Run(std::function<void(QDialog&)> steps) {
        // The steps are registered before the call, because SelectCard returns with the dialog's
        // result and leaves no later chance to act on it. They have to end by pressing a button
        // that closes the dialog.
        WhenDialogOpens(7002, std::move(steps));
        return SelectCard(0, "Pick a card", "(no reply)", "(blank)");
    }
    ScriptedServer server_;
};

TEST_F(SelectCardTest, LiveSearchFillsTheCardListAndOkStoresTheCard) {
    // A tab parts the cards and the line end after the last one is dropped, so this reply gives
    // two entries and no third, empty one.
    server_.SetRequestReply("search {SMI}", "SMITH\tJONES\r\n");
    QStringList items;
    QString caption, current;
    const auto result = Run([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        Control<QLineEdit>(dialog, 1002)->setText("SMI");
        // The test runs no event loop between setting the text and reading the list, so the search
        // has to finish inside setText.
        auto* list = Control<QComboBox>(dialog, 2003);
        items = Items(list);
        current = list->currentText();
        Click(dialog, 1);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(caption, "Pick a card");
    EXPECT_EQ(items, QStringList({"SMITH", "JONES"}));
    EXPECT_EQ(current, "SMITH");
    EXPECT_EQ(ReadSetting("Index", 53), "SMITH");
    EXPECT_EQ(ReadSetting("Cardfile", 143), "CARDS");
}

TEST_F(SelectCardTest, ReplacementTextsStandInForEmptyReplies) {
    // Blanks and line ends alone count as an answer without cards. NOTHING has no scripted reply
    // at all, so the server answers it with an error, which leads to the other text.
    server_.SetRequestReply("search {B}", "  \r\n \n");
    struct Case {
        const char* index;
        const char* shown;
    };
    const Case cases[] = {{"B", "(blank)"}, {"NOTHING", "(no reply)"}};
    for (const auto& c : cases) {
        QStringList items;
        const auto result = Run([&](QDialog& dialog) {
            Control<QLineEdit>(dialog, 1002)->setText(c.index);
            items = Items(Control<QComboBox>(dialog, 2003));
            Click(dialog, 1);
        });
        EXPECT_EQ(items, QStringList({c.shown})) << c.index;
        // Accepting a replacement text gives -4, yet the text is still stored as Index, so a
        // caller has to look at the result before using the setting.
        EXPECT_EQ(result, -4) << c.index;
        EXPECT_EQ(ReadSetting("Index", 53), c.shown);
    }
}

TEST_F(SelectCardTest, TwoTabsInARowGiveAnEmptyCard) {
    server_.SetRequestReply("search {A}", "ALPHA\t\tBETA");
    QStringList items;
    const auto result = Run([&](QDialog& dialog) {
        Control<QLineEdit>(dialog, 1002)->setText("A");
        auto* list = Control<QComboBox>(dialog, 2003);
        items = Items(list);
        // Entry 1 is the empty text between the two tabs. It is a valid choice: the result is 0,
        // not -4, and Index becomes empty.
        list->setCurrentIndex(1);
        Click(dialog, 1);
    });
    EXPECT_EQ(items, QStringList({"ALPHA", "", "BETA"}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadSetting("Index", 53), "");
}

TEST_F(SelectCardTest, OpeningShowsTheStoredChoiceAndSearchesAtOnce) {
    WriteSetting("Cardfile", "");
    // This overwrites the whole file, so [Macro] has no Cardfile key left and the dialog has to
    // take CARDS from default_cardfile.
    WriteFile(dir_ / "ORVELLA.INI", "[Macro]\nIndex=SMI\n[Cardfile]\ndefault_cardfile=CARDS\n");
    server_.SetRequestReply("search {SMI}", "SMITH");
    QString cardfile, index, selected;
    QStringList items;
    bool indexFocused = false;
    Run([&](QDialog& dialog) {
        cardfile = Control<QLineEdit>(dialog, 1001)->text();
        auto* field = Control<QLineEdit>(dialog, 1002);
        index = field->text();
        // With the focus in the field and its whole text selected, the first key typed replaces
        // the old index.
        selected = field->selectedText();
        indexFocused = dialog.focusWidget() == field;
        items = Items(Control<QComboBox>(dialog, 2003));
        Click(dialog, 2);
    });
    EXPECT_EQ(cardfile, "CARDS");
    EXPECT_EQ(index, "SMI");
    EXPECT_EQ(selected, "SMI");
    EXPECT_TRUE(indexFocused);
    EXPECT_EQ(items, QStringList({"SMITH"}));
}

TEST_F(SelectCardTest, LongStoredCardfileReachesTheDialogWhole) {
    // One slash and 99 letters make 100 characters, more than the 79 that macros get to see. The
    // small letters would show a change of case.
    const std::string path = "/" + std::string(99, 'c');
    WriteSetting("Cardfile", path);
    QString shown;
    Run([&](QDialog& dialog) {
        shown = Control<QLineEdit>(dialog, 1001)->text();
        Click(dialog, 1);
    });
    EXPECT_EQ(shown.toStdString(), path) << "neither cut nor upper-cased";
    EXPECT_EQ(ReadSetting("Cardfile", 143), path);
}

TEST_F(SelectCardTest, AStoredTextWiderThanItsFieldCanBeShortenedButNotLengthened) {
    const std::string path = "/" + std::string(99, 'C');
    WriteSetting("Cardfile", path);
    QString afterTyping, afterBackspace, afterDelete;
    Run([&](QDialog& dialog) {
        auto* field = Control<QLineEdit>(dialog, 1001);
        // The cursor goes to the end without a selection, so X would be appended, and is refused.
        // Backspace then leaves 99 characters, and Delete at the start takes the slash, which
        // leaves the 98 letters of substr(1, 98).
        field->end(false);
        QTest::keyClick(field, Qt::Key_X);
        afterTyping = field->text();
        QTest::keyClick(field, Qt::Key_Backspace);
        afterBackspace = field->text();
        field->home(false);
        QTest::keyClick(field, Qt::Key_Delete);
        afterDelete = field->text();
        Click(dialog, 1);
    });
    EXPECT_EQ(afterTyping.toStdString(), path);
    EXPECT_EQ(afterBackspace.toStdString(), path.substr(0, path.size() - 1));
    EXPECT_EQ(afterDelete.toStdString(), path.substr(1, path.size() - 2));
    EXPECT_EQ(ReadSetting("Cardfile", 143), path.substr(1, path.size() - 2));
}

// Built on DialogTest so that no ScriptedServer exists. The search cannot depend on a change of
// the index text here, as an empty field stays empty; the dialog has to start it on opening.
TEST_F(DialogTest, SelectCardWithEmptySettingsSearchesAsItOpens) {
    // No cardfile server at all, and neither field has a text to set.
    WriteSetting("Cardfile", "");
    QStringList items;
    WhenDialogOpens(7002, [&](QDialog& dialog) {
        items = Items(Control<QComboBox>(dialog, 2003));
        Click(dialog, 1);
    });
    EXPECT_EQ(SelectCard(0, "Pick a card", "(no reply)", "(blank)"), -4);
    EXPECT_EQ(items, QStringList({"(no reply)"}));
    EXPECT_EQ(ReadSetting("Index", 53), "(no reply)");
}

TEST_F(SelectCardTest, TextsAreInTheWindowsCodePageBothWays) {
    // Printable characters of 0x80-0x9F, an unassigned byte, and Latin-1.
    const std::string stored = "\x80\x81\x93Q\x94\x96\x9F\xE9";
    WriteSetting("Cardfile", stored);
    QString shown;
    Run([&](QDialog& dialog) {
        shown = Control<QLineEdit>(dialog, 1001)->text();
        Click(dialog, 1);
    });
    // 0x80 becomes the euro sign, 0x93 and 0x94 the curly quotes, 0x96 the en dash and 0x9F a Y
    // with two dots. 0x81 has no character and maps to U+0081, so that OK can write the same byte
    // back.
    EXPECT_EQ(shown, QString::fromUtf16(u"\u20AC\u0081\u201CQ\u201D\u2013\u0178\u00E9"));
    EXPECT_EQ(ReadSetting("Cardfile", 143), stored);
}

TEST_F(SelectCardTest, TabOrderIsTheResourceOrder) {
    std::vector<QString> order;
    Run([&](QDialog& dialog) {
        // The focus chain is a ring that also holds widgets Tab does not stop at; those are
        // skipped, so the six names are the stops a user meets.
        QWidget* w = Control<QWidget>(dialog, 1001);
        for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
            while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
            order.push_back(w->objectName());
        }
        Click(dialog, 2);
    });
    EXPECT_EQ(order, (std::vector<QString> {"1001", "1002", "2003", "1", "2", "101"}));
}

TEST_F(SelectCardTest, CancelLeavesTheSettingsUnchanged) {
    WriteSetting("Index", "JONES");
    const std::string before = Ini();
    const auto result = Run([&](QDialog& dialog) {
        Control<QLineEdit>(dialog, 1001)->setText("OTHER");
        Control<QLineEdit>(dialog, 1002)->setText("X");
        Click(dialog, 2);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Ini(), before);
}

TEST_F(SelectCardTest, TypingInTheCardfileFieldKeepsItsCaseAndFieldsDoNotScroll) {
    QString cardfile, index;
    Run([&](QDialog& dialog) {
        auto* field = Control<QLineEdit>(dialog, 1001);
        field->clear();
        // Keys are sent one by one because the width limit holds for typing; a text set by the
        // program, such as a long stored path, may be wider.
        QTest::keyClicks(field, "/tmp/Names.ovc");
        cardfile = field->text();
        auto* indexField = Control<QLineEdit>(dialog, 1002);
        QTest::keyClicks(indexField, QString(200, 'w'));
        index = indexField->text();
        Click(dialog, 2);
    });
    EXPECT_EQ(cardfile, "/tmp/Names.ovc") << "paths tell cases apart";
    // How many letters fit depends on the font, so the test asks for a range instead of a number.
    EXPECT_GT(index.size(), 5);
    EXPECT_LT(index.size(), 200) << "typing stops at the field's width";
}

// A system with the tools installed has a dialog library on the loader's
// path, so this case needs one that has none.
TEST_F(SelectCardTest, BrowseWithoutTheDialogLibraryChangesNothing) {
    if (void* installed = dlopen("libovdlgdll.so", RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(installed);
        GTEST_SKIP() << "a dialog library is installed on this system";
    }
    // Should one be installed while the test runs, its dialog is closed
    // rather than left waiting for a user.
    bool opened = false;
    WhenDialogOpens("OpenDlg", [&](QDialog& open) {
        opened = true;
        open.reject();
    });
    QString cardfile;
    Run([&](QDialog& dialog) {
        Click(dialog, 101);
        cardfile = Control<QLineEdit>(dialog, 1001)->text();
        Click(dialog, 2);
    });
    EXPECT_EQ(cardfile, "CARDS");
    if (opened) GTEST_SKIP() << "a dialog library was installed while the test ran";
}

class SelectCardsTest : public DialogTest {
protected:
    std::int16_t Run(std::function<void(QDialog&)> steps) {
        WhenDialogOpens(7004, std::move(steps));
        return SelectCards(0, "Merge cards");
    }
    ScriptedServer server_;
};

TEST_F(SelectCardsTest, SelectionModesEnableTheRangeFields) {
    std::vector<bool> enabled;
    bool allChecked = false;
    QWidget* focusAfterRange = nullptr;
    QWidget* from = nullptr;
    // The server names cards as its open file and the setting says CARDS. The two match without
    // regard to case, which gives the result 0.
    server_.SetRequestReply("CurrentInfo/filename", "cards");
    const auto result = Run([&](QDialog& dialog) {
        allChecked = Control<QRadioButton>(dialog, 3002)->isChecked();
        auto fields = [&] {
            return Control<QLineEdit>(dialog, 1005)->isEnabled() && Control<QWidget>(dialog, 9006)->isEnabled();
        };
        enabled.push_back(fields());
        QTest::mouseClick(Control<QRadioButton>(dialog, 3003), Qt::LeftButton);
        enabled.push_back(fields());
        QTest::mouseClick(Control<QRadioButton>(dialog, 3004), Qt::LeftButton);
        enabled.push_back(fields());
        focusAfterRange = dialog.focusWidget();
        from = Control<QLineEdit>(dialog, 1005);
        Control<QLineEdit>(dialog, 1005)->setText("JONES");
        Control<QLineEdit>(dialog, 1006)->setText("SMITH");
        Click(dialog, 1);
    });
    EXPECT_TRUE(allChecked);
    // The fields start enabled although 3002 is checked; it takes a click on 3003 to disable them
    // and one on 3004 to enable them again.
    EXPECT_EQ(enabled, (std::vector<bool> {true, false, true}));
    EXPECT_EQ(focusAfterRange, from);
    EXPECT_EQ(result, 0) << "CARDS is open, ignoring case";
    EXPECT_EQ(ReadSettingInt("Selection"), 3);
    EXPECT_EQ(ReadSetting("RangeFrom", 53), "JONES");
    EXPECT_EQ(ReadSetting("RangeTo", 53), "SMITH");
}

TEST_F(SelectCardsTest, OkStoresTheModeAndFailsWhenTheCardfileCannotBeOpened) {
    server_.SetResultWord(0);  // "[open] " refused
    struct Case {
        int button;
        int selection;
    };
    for (const auto& c : {Case {3002, 1}, Case {3003, 2}}) {
        const auto result = Run([&](QDialog& dialog) {
            QTest::mouseClick(Control<QRadioButton>(dialog, c.button), Qt::LeftButton);
            Click(dialog, 1);
        });
        // The mode is kept although the call fails, so a failed call is not free of effects the
        // way Cancel is.
        EXPECT_EQ(result, -5);
        EXPECT_EQ(ReadSettingInt("Selection"), c.selection);
    }
}

TEST_F(SelectCardsTest, CancelReturnsMinusOneAndChangesNoSetting) {
    const std::string before = Ini();
    const auto result = Run([&](QDialog& dialog) {
        QTest::mouseClick(Control<QRadioButton>(dialog, 3004), Qt::LeftButton);
        Control<QLineEdit>(dialog, 1005)->setText("A");
        Click(dialog, 2);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Ini(), before);
}

TEST_F(DialogTest, EnterCommentStartsEmptyAndStoresOnOk) {
    WriteSetting("Comment", "old comment");
    QString shown;
    WhenDialogOpens(7005, [&](QDialog& dialog) {
        auto* field = Control<QLineEdit>(dialog, 1004);
        shown = field->text();
        QTest::keyClicks(field, QString(300, 'c'));
        Click(dialog, 1);
    });
    EXPECT_EQ(EnterComment(0, "Comment"), 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(ReadSetting("Comment", 1023), std::string(300, 'c')) << "the comment field scrolls";

    WhenDialogOpens(7005, [&](QDialog& dialog) {
        Control<QLineEdit>(dialog, 1004)->setText("not kept");
        Click(dialog, 2);
    });
    EXPECT_EQ(EnterComment(0, "Comment"), -1);
    EXPECT_EQ(ReadSetting("Comment", 1023), std::string(300, 'c'));
}

TEST_F(DialogTest, CharactersWithoutAByteInTheCodePageBecomeQuestionMarks) {
    WhenDialogOpens(7005, [&](QDialog& dialog) {
        // U+2014 has the byte 0x97 and U+00FF the byte 0xFF. U+0100 has none, nor has U+0080,
        // since 0x80 stands for the euro sign, and the emoji gives one question mark although it
        // takes two UTF-16 units.
        Control<QLineEdit>(dialog, 1004)->setText(QString::fromUtf16(u"\u2014A\u0100\u0080\U0001F600\u00FF"));
        Click(dialog, 1);
    });
    ASSERT_EQ(EnterComment(0, "Comment"), 0);
    // The literal is in two parts because A is a hex digit and would otherwise be read as part of
    // the \x97 escape.
    EXPECT_EQ(ReadSetting("Comment", 1023),
              "\x97"
              "A???\xFF");
}

// Holds no server, so a test that makes none of its own sees the fax dialog as it is when no
// cardfile application runs.
class WinFaxTest : public DialogTest {
protected:
    void SetUp() override {
        // The base comes first because it names the directory; Index then is the card the fax
        // dialog looks up.
        DialogTest::SetUp();
        WriteSetting("Index", "SMITH");
    }
    struct Outcome {
        std::int16_t result;
        std::string name, number;
        QString shownName;
        QStringList numbers;
        QString current;
    };
    // What the dialog shows is noted before the pick, so current is the entry the dialog itself
    // preselected.
    Outcome Run(int pick = 0, int button = 1) {
        Outcome outcome {};
        WhenDialogOpens(7006, [&](QDialog& dialog) {
            outcome.shownName = Control<QLineEdit>(dialog, 1010)->text();
            auto* list = Control<QComboBox>(dialog, 2004);
            outcome.numbers = Items(list);
            outcome.current = list->currentText();
            list->setCurrentIndex(pick);
            Click(dialog, button);
        });
        // The marker text tells a buffer that was left alone from one that was set to an empty
        // text.
        char name[OVW_NAME_SIZE] = "unchanged", number[OVW_NAME_SIZE] = "unchanged";
        outcome.result = WinFax(0, name, number, "Fax");
        outcome.name = name;
        outcome.number = number;
        return outcome;
    }
};

TEST_F(WinFaxTest, NameFromTheFirstThreeFieldsAndNumberFromItsFirstDigit) {
    ScriptedServer server;
    struct Case {
        const char* fields;
        const char* name;
    };
    // Up to three tab-separated fields are joined with blanks, so the street in the fourth field
    // stays out; with fewer fields no blank is left at the end.
    const Case cases[] = {{"Dr\tJohn\tSmith\t12 Main St", "Dr John Smith"},
                          {"John\tSmith", "John Smith"},
                          {"Smith", "Smith"}};
    server.SetRequestReply("get phone# from index {SMITH}", "(55) 123 45\t+44 171\t-none-");
    for (const auto& c : cases) {
        server.SetRequestReply("get index {SMITH}", c.fields);
        const Outcome o = Run();
        EXPECT_EQ(o.shownName, c.name);
        EXPECT_EQ(o.name, c.name);
    }
    struct Pick {
        int item;
        const char* number;
    };
    // The number handed back starts at the first digit: the opening bracket and the plus sign go,
    // while the later bracket in 55) 123 45 stays. Without a digit, as in -none-, it is empty.
    for (const auto& p : {Pick {0, "55) 123 45"}, Pick {1, "44 171"}, Pick {2, ""}}) {
        const Outcome o = Run(p.item);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.numbers, QStringList({"(55) 123 45", "+44 171", "-none-"}));
        EXPECT_EQ(o.current, "(55) 123 45");
        EXPECT_EQ(o.number, p.number);
        EXPECT_EQ(ReadSetting("Number", 53), o.numbers[p.item].toStdString()) << "stored as shown";
    }
}

TEST_F(WinFaxTest, CancelReturnsMinusOneAndLeavesTheBuffers) {
    const Outcome o = Run(0, 2);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.name, "unchanged");
    EXPECT_EQ(o.number, "unchanged");
}

TEST_F(WinFaxTest, NoCardfileApplicationGivesEmptyTexts) {
    const Outcome o = Run();
    EXPECT_EQ(o.shownName, "");
    // The list has one empty entry rather than none, and OK still works: both buffers are
    // overwritten with empty texts and the result is 0.
    EXPECT_EQ(o.numbers, QStringList({""}));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.name, "");
    EXPECT_EQ(o.number, "");
}

}  // namespace
}  // namespace ovw::addin
