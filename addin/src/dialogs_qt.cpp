// Dialog windows with Qt Widgets, built from the dialog templates.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QValidator>

#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "addin/src/dialogs.h"
#include "addin/src/settings.h"

namespace ovw::addin {
namespace {

// Dialog texts are in the Windows ANSI code page: Latin-1 but for 0x80-0x9F,
// which hold printable characters. Its five unassigned bytes stand for the
// control characters of the same number.
constexpr char16_t kAnsi80To9F[32] = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

// The cast to unsigned matters where char is signed, since bytes from 0x80 up would be negative
// and miss the range test. Byte 0x80 takes entry 0 and becomes U+20AC; 0xE9 is outside the table
// and becomes U+00E9 directly.
QString FromAnsi(std::string_view text) {
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        result += byte >= 0x80 && byte <= 0x9F ? QChar(kAnsi80To9F[byte - 0x80]) : QChar(byte);
    }
    return result;
}

// The byte of one character; '?' for a character the code page does not have.
char AnsiByte(char32_t c) {
    // The table goes first, so U+2122, found at index 25, gives 0x99. Characters U+0080 to U+009F
    // that are not in the table fall through to '?'.
    for (std::size_t i = 0; i < std::size(kAnsi80To9F); ++i)
        if (kAnsi80To9F[i] == c) return static_cast<char>(0x80 + i);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    return '?';
}

std::string ToAnsi(const QString& text, std::size_t maxLength) {
    std::string result;
    // Going through UCS-4 makes a character outside the basic plane one '?' rather than two, and
    // maxLength counts the bytes produced, without a terminator.
    for (const char32_t c : text.toUcs4()) {
        if (result.size() == maxLength) break;
        result += AnsiByte(c);
    }
    return result;
}

// Upper-case typing, and for fields that do not scroll, typing that stops at
// the field's width. A text already wider than the field (a stored setting, a
// chosen file) can still be shortened: only growing past the room is refused.
class FieldValidator : public QValidator {
public:
    FieldValidator(QLineEdit* field, bool upperCase, bool scrolls)
        : QValidator(field), field_(field), upperCase_(upperCase), scrolls_(scrolls) {
        // The field already holds the edited text while it is validated, so
        // the text before the edit is kept here.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { current_ = text; });
    }

    State validate(QString& input, int&) const override {
        // Done before measuring, because capitals are usually wider than the letters typed.
        if (upperCase_) input = input.toUpper();
        if (!scrolls_) {
            const QFontMetrics metrics(field_->font());
            const int room = field_->contentsRect().width() - 6;
            const int width = metrics.horizontalAdvance(input);
            // With room for 100 pixels, growing from 98 to 103 is refused, while cutting a stored
            // text from 140 to 135 is accepted although it still does not fit.
            if (width > room && width > metrics.horizontalAdvance(current_)) return Invalid;
        }
        return Acceptable;
    }

private:
    // Also the validator's parent, so the validator does not outlive the field it points to.
    QLineEdit* field_;
    bool upperCase_;
    bool scrolls_;
    QString current_;
};

class QtDialog;
// Maps handles to open dialogs without owning them: the QtDialog constructor adds its entry and
// the destructor removes it.
std::map<OVW_HWND, QtDialog*>& OpenDialogs() {
    static std::map<OVW_HWND, QtDialog*> dialogs;
    return dialogs;
}

// The first handle is 0x1001. After 0xFFFF the counter wraps to 0, which is skipped, as is any
// handle whose dialog is still open.
OVW_HWND NextHandle() {
    static OVW_HWND last = 0x1000;
    do {
        ++last;
    } while (last == 0 || OpenDialogs().count(last));
    return last;
}

// One dialog window, seen from both sides. Qt signals and events become 16-bit messages that Send
// passes to the dialog procedure along with the handle; FindDialog turns that handle back into
// this object, whose DialogWindow methods then read and change the controls by number. Closing is
// left to the procedure, through End.
class QtDialog final : public QDialog, public DialogWindow {
public:
    QtDialog(const DialogTemplate& resource, OVW_DLGPROC proc) : proc_(proc), handle_(NextHandle()) {
        setObjectName(QString::number(resource.id));
        setWindowTitle(FromAnsi(resource.caption));
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        // Set before measuring and before any control is built: the base units come from this
        // font, and the controls inherit it.
        setFont(QFont(FromAnsi(kDialogFont), kDialogFontPoints));
        const QFontMetrics metrics(font());
        // The average letter width, rounded: the string has 52 letters, so 338 pixels give 338 /
        // 26 = 13 and (13 + 1) / 2 = 7, for an average of 6.5.
        baseX_ =
            (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 +
             1) /
            2;
        baseY_ = metrics.height();
        setFixedSize(PixelsX(resource.width), PixelsY(resource.height));
        QLabel* pendingLabel = nullptr;
        for (const auto& control : resource.controls) {
            QWidget* widget = Build(control);
            // A label waits for just one control. If that one cannot take the focus, such as
            // another label, the first label gets no buddy.
            if (pendingLabel && widget->focusPolicy() != Qt::NoFocus) pendingLabel->setBuddy(widget);
            pendingLabel = nullptr;
            if (auto* label = qobject_cast<QLabel*>(widget); label && control.kind == ControlKind::Label)
                pendingLabel = label;
        }
        // From here on FindDialog knows the handle, in time for the WM_INITDIALOG that RunDialog
        // sends after construction.
        OpenDialogs()[handle_] = this;
    }

    ~QtDialog() override { OpenDialogs().erase(handle_); }

    OVW_HWND Handle() const { return handle_; }

    std::uint16_t Send(std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) {
        return proc_(handle_, message, wparam, lparam);
    }

    // DialogWindow
    void SetCaption(std::string_view text) override { setWindowTitle(FromAnsi(text)); }

    // A number that no control has reads as an empty string, and so does a list with nothing
    // selected; the setters ignore such numbers.
    std::string ItemText(int id, std::size_t maxLength) override {
        QWidget* w = Item(id);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return ToAnsi(edit->text(), maxLength);
        if (auto* combo = qobject_cast<QComboBox*>(w)) return ToAnsi(combo->currentText(), maxLength);
        if (auto* label = qobject_cast<QLabel*>(w)) return ToAnsi(label->text(), maxLength);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return ToAnsi(button->text(), maxLength);
        return {};
    }

    void SetItemText(int id, std::string_view text) override {
        QWidget* w = Item(id);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The validator shapes typing only: text set by the program (a
            // stored setting, a chosen file) keeps its case and its length.
            const QValidator* typing = edit->validator();
            const QString newText = FromAnsi(text);
            // Setting a field's text always notifies the procedure, also when
            // the text stays the same (Qt stays silent then).
            const bool unchanged = edit->text() == newText;
            edit->setValidator(nullptr);
            edit->setText(newText);
            edit->setValidator(typing);
            // A changed text has already sent EN_CHANGE through textChanged, so each call notifies
            // exactly once. The procedure runs before this method returns; an EN_CHANGE handler
            // that always sets its own field again would never finish.
            if (unchanged) Command(id, EN_CHANGE);
        } else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(FromAnsi(text));
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(FromAnsi(text));
    }

    void ClearList(int id) override {
        if (auto* combo = qobject_cast<QComboBox*>(Item(id))) combo->clear();
    }
    // Qt selects the first item added to an empty list by itself. List changes send no message, so
    // the procedure reads the choice with ItemText when it needs it.
    void AddListItem(int id, std::string_view text) override {
        if (auto* combo = qobject_cast<QComboBox*>(Item(id))) combo->addItem(FromAnsi(text));
    }
    void SelectListItem(int id, int index) override {
        if (auto* combo = qobject_cast<QComboBox*>(Item(id))) combo->setCurrentIndex(index);
    }
    void EnableItem(int id, bool enabled) override {
        if (QWidget* w = Item(id)) w->setEnabled(enabled);
    }
    void ShowItem(int id, bool shown) override {
        if (QWidget* w = Item(id)) w->setVisible(shown);
    }
    bool IsChecked(int id) override {
        auto* button = qobject_cast<QAbstractButton*>(Item(id));
        return button && button->isChecked();
    }
    // Sends no BN_CLICKED: the procedure is connected to clicked, which setChecked does not emit.
    void SetChecked(int id, bool checked) override {
        if (auto* button = qobject_cast<QAbstractButton*>(Item(id))) button->setChecked(checked);
    }
    void FocusItem(int id, bool selectAll) override {
        QWidget* w = id == 0 ? this : Item(id);
        if (!w) return;
        w->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && selectAll) edit->selectAll();
    }
    // Controls are tried in ascending number, so the lowest wins where two overlap. Hidden
    // controls and those without a number are not found.
    int ItemAt(int x, int y) override {
        for (const auto& [id, widget] : items_)
            if (widget->isVisible() && widget->geometry().contains(x, y)) return id;
        return 0;
    }
    void Center() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect area = screen->geometry();
        const QSize outer = frameGeometry().size();
        const Origin origin = CenteredOrigin(area.width(), area.height(), outer.width(), outer.height());
        move(origin.left, origin.top);
        update();
        // The frame's size is known only once the window is shown.
        if (!isVisible()) centerWhenShown_ = true;
    }
    // Ends the exec loop in RunDialog, which returns this value to the export.
    void End(int result) override { done(result); }

    QWidget* Item(int id) const {
        const auto found = items_.find(id);
        return found == items_.end() ? nullptr : found->second;
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (centerWhenShown_) {
            // Cleared first, so that showing the window again later does not move it back to the
            // centre.
            centerWhenShown_ = false;
            Center();
        }
    }

    // Qt calls this for the Escape key and the window's close button. It acts like the Cancel
    // button and closes nothing itself: the dialog stays open unless the procedure calls End.
    void reject() override { Send(WM_COMMAND, IDCANCEL, static_cast<std::int32_t>(MakeLong(0, BN_CLICKED))); }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const QPoint at = event->position().toPoint();
            // The position is packed with x in the low word and y in the high word: a click at
            // (20, 5) gives 0x00050014, which LowWord and HighWord take apart for ItemAt.
            Send(WM_LBUTTONDOWN, KeyState(event),
                 static_cast<std::int32_t>(
                     MakeLong(static_cast<std::uint16_t>(at.x()), static_cast<std::uint16_t>(at.y()))));
        }
        QDialog::mousePressEvent(event);
    }

private:
    static std::uint16_t KeyState(const QMouseEvent* event) {
        std::uint16_t state = 0;
        // The button just pressed is included, so a left click with Shift held gives 0x0005.
        const Qt::MouseButtons buttons = event->buttons();
        if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
        if (buttons & Qt::RightButton) state |= MK_RBUTTON;
        if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
        if (event->modifiers() & Qt::ShiftModifier) state |= MK_SHIFT;
        if (event->modifiers() & Qt::ControlModifier) state |= MK_CONTROL;
        return state;
    }

    // Multiplying before dividing keeps the precision: 5 units at a base of 6 give 30 / 4 = 7
    // pixels, where 6 / 4 first would leave only 5.
    int PixelsX(int units) const { return units * baseX_ / 4; }
    int PixelsY(int units) const { return units * baseY_ / 8; }

    // The notification code goes into the high word, so EN_CHANGE arrives as 0x03000000. The low
    // word, where the platform puts the control's window handle, is 0 because controls have no
    // handles here.
    void Command(int id, std::uint16_t code) {
        Send(WM_COMMAND, static_cast<std::uint16_t>(id), static_cast<std::int32_t>(MakeLong(0, code)));
    }

    // Makes the control as a child of the dialog, which owns and deletes it; the returned pointer
    // and the one in items_ are only references.
    QWidget* Build(const ControlTemplate& control) {
        const QString text = FromAnsi(control.text);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::Label:
        case ControlKind::RightLabel: {
            auto* label = new QLabel(text, this);
            label->setWordWrap((control.flags & kWraps) != 0);
            label->setAlignment((control.kind == ControlKind::RightLabel ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(this);
            icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
            widget = icon;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setValidator(new FieldValidator(edit, control.flags & kUpperCase, control.flags & kAutoHScroll));
            const int id = control.id;
            // Connected after the validator's own handler, and Qt calls slots in the order of
            // connection, so current_ is already up to date when the procedure runs.
            connect(edit, &QLineEdit::textChanged, this, [this, id] { Command(id, EN_CHANGE); });
            widget = edit;
            break;
        }
        case ControlKind::DropDownList: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            combo->setInsertPolicy(QComboBox::NoInsert);
            widget = combo;
            break;
        }
        case ControlKind::DefaultButton:
        case ControlKind::Button: {
            auto* button = new QPushButton(text, this);
            // Without this, Qt would make whichever push button has the focus the default, and
            // Enter would press Browse or Cancel instead of OK.
            button->setAutoDefault(false);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            const int id = control.id;
            connect(button, &QPushButton::clicked, this, [this, id] { Command(id, BN_CLICKED); });
            widget = button;
            break;
        }
        case ControlKind::Radio:
        case ControlKind::CheckBox: {
            QAbstractButton* button = control.kind == ControlKind::Radio
                                          ? static_cast<QAbstractButton*>(new QRadioButton(text, this))
                                          : static_cast<QAbstractButton*>(new QCheckBox(text, this));
            const int id = control.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { Command(id, BN_CLICKED); });
            widget = button;
            break;
        }
        }
        // Static controls let clicks through to the dialog, as the platform's do.
        if (control.kind == ControlKind::Label || control.kind == ControlKind::RightLabel ||
            control.kind == ControlKind::Icon)
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        int height = PixelsY(control.height);
        // The template's height includes the dropped-down list, 70 units in the tables, and would
        // give a far too tall box here.
        if (control.kind == ControlKind::DropDownList) height = widget->sizeHint().height();
        widget->setGeometry(PixelsX(control.x), PixelsY(control.y), PixelsX(control.width), height);
        // Showing the dialog also shows its children, except those hidden explicitly like this.
        if (control.flags & kHidden) widget->hide();
        // Several labels share kNoControl, so entering them in items_ would let one replace
        // another under the same number.
        if (control.id != kNoControl) {
            widget->setObjectName(QString::number(control.id));
            items_[control.id] = widget;
        }
        return widget;
    }

    OVW_DLGPROC proc_;
    OVW_HWND handle_;
    bool centerWhenShown_ = false;
    int baseX_ = 6;
    int baseY_ = 13;
    std::map<int, QWidget*> items_;
};

// A variable that is set but empty does not count.
bool CanShowWindows() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The application object a dialog runs in: the host's when it has one, else
// one of the library's own that lives only while the dialog runs. Ours must
// be gone before the process exits: destroyed from the exit handlers it would
// meet a platform plugin that was already torn down, and crash the host at
// exit. Made and destroyed around each dialog, it has the lifetime of an
// ordinary Qt program's application, which Qt is built for.
class ApplicationScope {
public:
    ApplicationScope() {
        if (QCoreApplication::instance()) {
            // A host with a core or GUI application but no QApplication cannot show widgets, and a
            // process can have only one application object, so no dialog is possible there.
            usable_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
            return;
        }
        // Without a display to show windows on, no application is made (Qt would abort).
        if (!CanShowWindows()) return;
        own_.emplace(argc_, argv_);
        usable_ = true;
    }
    bool usable() const { return usable_; }

private:
    // Qt keeps a reference to argc and the argv pointer for as long as the application lives, so
    // both need storage that outlasts it.
    static inline int argc_ = 1;
    static inline char name_[] = "ovwami";
    static inline char* argv_[] = {name_, nullptr};
    std::optional<QApplication> own_;
    bool usable_ = false;
};

}  // namespace

// The owner handle is not used, and the dialog gets no parent window.
int RunDialog(int templateId, OVW_HWND, OVW_DLGPROC proc) {
    const DialogTemplate* resource = FindDialogTemplate(templateId);
    if (!resource || !proc) return -1;
    const ApplicationScope application;
    if (!application.usable()) return -1;
    // Declared after the application, so the dialog is destroyed first; widgets must not outlive
    // their QApplication.
    auto dialog = std::make_unique<QtDialog>(*resource, proc);
    dialog->setModal(true);
    // Sent before the window is shown, so the procedure can fill the controls unseen. A Center
    // call made now is repeated from showEvent, when the frame size is known.
    dialog->Send(WM_INITDIALOG, 0, 0);
    return dialog->exec();
}

// The pointer is good only while RunDialog is showing that dialog, so a procedure should look it
// up for each message and not store it.
DialogWindow* FindDialog(OVW_HWND handle) {
    const auto found = OpenDialogs().find(handle);
    return found == OpenDialogs().end() ? nullptr : found->second;
}

}  // namespace ovw::addin
