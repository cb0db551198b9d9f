/*
 * Runs modal dialogs without a screen, between a dialog procedure and an agent that plays the
 * user. RunDialog builds a DialogState from a template, registers it and its controls as handles,
 * sends the init message and hands a Dialog to the agent, whose clicks and typing become direct
 * calls of the procedure. The procedure reaches back with handles, which are looked up in two
 * tables of live objects. It may end the dialog during a notification, so steps that follow one
 * check the state again.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <memory>

#include "desktop/dialogs.h"
#include "resources/window_system.h"

namespace desktop {

namespace {

enum class Kind {
    PushButton,
    DefaultPushButton,
    CheckBox,
    AutoCheckBox,
    RadioButton,
    AutoRadioButton,
    GroupBox,
    Edit,
    ScrollBar,
    Static
};

// Class names compare without regard to case; a class other than these three becomes Static, which
// takes neither clicks nor typing.
Kind KindOf(const std::string& className, uint32_t style)
{
    if (strcasecmp(className.c_str(), "Edit") == 0)
        return Kind::Edit;
    if (strcasecmp(className.c_str(), "ScrollBar") == 0)
        return Kind::ScrollBar;
    if (strcasecmp(className.c_str(), "Button") != 0)
        return Kind::Static;
    // The low four bits hold the button type: 0x50010009 & 0xF is 9, an auto radio button. Values
    // without a case, 0 among them, act as push buttons.
    switch (style & 0xF) {
    case 0x1: return Kind::DefaultPushButton;
    case 0x2: return Kind::CheckBox;
    case 0x3: return Kind::AutoCheckBox;
    case 0x4: return Kind::RadioButton;
    case 0x7: return Kind::GroupBox;
    case 0x9: return Kind::AutoRadioButton;
    default: return Kind::PushButton;
    }
}

// The id goes in the low word and the notification in the high word: id 5 with 0x300 gives
// 0x03000005. Both are cut to 16 bits, so id -1 arrives as 0xFFFF.
uintptr_t CommandParameter(int id, unsigned notification)
{
    return uintptr_t((unsigned(id) & 0xFFFF) | ((notification & 0xFFFF) << 16));
}

DialogAgent defaultDialogAgent;
DialogAgent* installedDialogAgent = &defaultDialogAgent;

// The desktop window: the reference of a dialog without owner.
int desktopWindowObject;

} // namespace

// Its address is the handle the procedure gets, and `dialog` leads from such a handle back to the
// state.
struct Control {
    DialogState* dialog;
    int id;
    Kind kind;
    uint32_t style;
    std::string text;
    ScrollState scroll; // a scroll-bar control starts with an empty range
    bool checked = false;
};

// Lives on RunDialog's stack while the dialog runs; its address is the dialog's handle.
struct DialogState {
    DialogSpec spec;
    intptr_t owner = 0;
    DialogProc procedure = nullptr;
    // Held by pointer, so that growing the vector leaves the handles valid. The template's order
    // is also the tab order and bounds the radio groups.
    std::vector<std::unique_ptr<Control>> controls;
    Control* focus = nullptr;
    Rect window;
    bool ended = false;
    intptr_t result = 0;
    DesktopMetrics metrics;

    intptr_t Handle() { return reinterpret_cast<intptr_t>(this); }
    intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam)
    {
        return procedure(Handle(), message, wParam, lParam);
    }
    void Notify(Control* control, unsigned notification)
    {
        Send(kWmCommand, CommandParameter(control->id, notification),
             reinterpret_cast<intptr_t>(control));
    }
    Control* Find(int id) const
    {
        for (const auto& control : controls)
            if (control->id == id)
                return control.get();
        return nullptr;
    }
    size_t IndexOf(const Control* control) const
    {
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].get() == control)
                return i;
        return controls.size();
    }
    bool HasCaption() const { return (spec.style & kWsCaption) == kWsCaption; }
    Rect Client() const
    {
        // Takes off what PlaceFromTemplate adds: with a frame of 3 and a caption of 20, a window
        // at 100,100 has its client area start at 103,123.
        const int frame = metrics.frameWidth;
        return Rect{window.left + frame,
                    window.top + frame + (HasCaption() ? metrics.captionHeight : 0),
                    window.right - frame, window.bottom - frame};
    }

    // The focus moves: the old edit box hears EN_KILLFOCUS first, then the
    // new one EN_SETFOCUS, as the window system sends them.
    void MoveFocus(Control* next)
    {
        if (next == focus)
            return;
        Control* previous = focus;
        // Set before either notification, so that a nested MoveFocus or EndDialog from the
        // procedure starts from the new focus.
        focus = next;
        if (previous != nullptr && previous->kind == Kind::Edit)
            Notify(previous, kEnKillFocus);
        // While handling EN_KILLFOCUS the procedure may have moved the focus or ended the dialog;
        // `focus` then differs from `next`, and EN_SETFOCUS is not sent.
        if (next != nullptr && next->kind == Kind::Edit && focus == next)
            Notify(next, kEnSetFocus);
    }

    Control* NextTabStop(const Control* from) const
    {
        const size_t count = controls.size();
        // Without a starting control the search begins at the last index, so the first step wraps
        // to 0: with 5 controls, (4 + 1) % 5. An empty dialog never enters the loop, so the
        // modulus is never zero.
        const size_t start = from != nullptr ? IndexOf(from) : count - 1;
        for (size_t step = 1; step <= count; ++step) {
            Control* candidate = controls[(start + step) % count].get();
            if (candidate->style & kWsTabStop)
                return candidate;
        }
        return nullptr;
    }

    // An auto radio button clears the other radio buttons of its group: the
    // controls from the nearest WS_GROUP control at or before it up to the
    // next WS_GROUP control.
    void CheckInGroup(Control* radio)
    {
        // With WS_GROUP on controls 2 and 6 and the radio at 4, `first` falls to 2 and `end` stops
        // at 6: radio buttons among 2 to 5 are set.
        size_t first = IndexOf(radio);
        while (first > 0 && !(controls[first]->style & kWsGroup))
            --first;
        // Starts past the radio, which may carry WS_GROUP itself and would otherwise end its own
        // group.
        size_t end = IndexOf(radio) + 1;
        while (end < controls.size() && !(controls[end]->style & kWsGroup))
            ++end;
        for (size_t i = first; i < end; ++i) {
            Control* member = controls[i].get();
            if (member->kind == Kind::AutoRadioButton || member->kind == Kind::RadioButton)
                member->checked = member == radio;
        }
    }

    // A focused push button takes precedence over the one the template marks as default.
    Control* DefaultButton() const
    {
        if (focus != nullptr &&
            (focus->kind == Kind::PushButton || focus->kind == Kind::DefaultPushButton))
            return focus;
        for (const auto& control : controls)
            if (control->kind == Kind::DefaultPushButton)
                return control.get();
        return nullptr;
    }
};

namespace {

std::map<intptr_t, DialogState*>& OpenDialogs()
{
    static auto* dialogs = new std::map<intptr_t, DialogState*>;
    return *dialogs;
}

std::map<intptr_t, Control*>& LiveControls()
{
    static auto* controls = new std::map<intptr_t, Control*>;
    return *controls;
}

DialogState* DialogOf(intptr_t handle)
{
    auto found = OpenDialogs().find(handle);
    return found != OpenDialogs().end() ? found->second : nullptr;
}

Control* ControlOf(intptr_t handle)
{
    auto found = LiveControls().find(handle);
    return found != LiveControls().end() ? found->second : nullptr;
}

Control* ItemOf(intptr_t dialog, int id)
{
    DialogState* state = DialogOf(dialog);
    return state != nullptr ? state->Find(id) : nullptr;
}

// Horizontal template units are quarters of the base unit, vertical ones eighths. Multiplying
// first delays the rounding: x = 10 with a base unit of 6 gives 60 / 4 = 15. cx and cy measure the
// client area, so frame and caption are added to them.
Rect PlaceFromTemplate(const DialogSpec& spec, const DesktopMetrics& metrics, const Rect& origin)
{
    const bool caption = (spec.style & kWsCaption) == kWsCaption;
    const int frame = metrics.frameWidth;
    Rect rect;
    rect.left = origin.left + spec.x * metrics.baseUnitX / 4;
    rect.top = origin.top + spec.y * metrics.baseUnitY / 8;
    rect.right = rect.left + spec.cx * metrics.baseUnitX / 4 + 2 * frame;
    rect.bottom = rect.top + spec.cy * metrics.baseUnitY / 8 + 2 * frame +
                  (caption ? metrics.captionHeight : 0);
    return rect;
}

} // namespace

// ---- The agent's side --------------------------------------------------------

int Dialog::TemplateId() const
{
    return state_->spec.id;
}
std::string Dialog::Caption() const
{
    return state_->spec.caption;
}
uint32_t Dialog::Style() const
{
    return state_->spec.style;
}
Rect Dialog::WindowRect() const
{
    return state_->window;
}
bool Dialog::IsOpen() const
{
    return !state_->ended;
}
intptr_t Dialog::Owner() const
{
    return state_->owner;
}
bool Dialog::HasControl(int id) const
{
    return state_->Find(id) != nullptr;
}

std::vector<int> Dialog::ControlIds() const
{
    std::vector<int> ids;
    for (const auto& control : state_->controls)
        ids.push_back(control->id);
    return ids;
}

int Dialog::FocusedControl() const
{
    return state_->focus != nullptr ? state_->focus->id : 0;
}

std::string Dialog::Text(int id) const
{
    const Control* control = state_->Find(id);
    return control != nullptr ? control->text : std::string();
}

std::vector<std::string> Dialog::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& control : state_->controls)
        texts.push_back(control->text);
    return texts;
}

ScrollState Dialog::ScrollBar(int id) const
{
    const Control* control = state_->Find(id);
    return control != nullptr ? control->scroll : ScrollState{};
}

bool Dialog::IsChecked(int id) const
{
    const Control* control = state_->Find(id);
    return control != nullptr && control->checked;
}

void Dialog::Focus(int id)
{
    Control* control = state_->Find(id);
    if (IsOpen() && control != nullptr)
        state_->MoveFocus(control);
}

void Dialog::Type(int id, const std::string& text)
{
    Control* control = state_->Find(id);
    if (!IsOpen() || control == nullptr || control->kind != Kind::Edit)
        return;
    // The notifications of this move may lead the procedure to end the dialog; the text is then
    // dropped.
    state_->MoveFocus(control);
    if (!IsOpen())
        return;
    // Stored before EN_CHANGE, so the procedure already reads the new text. One call sends one
    // notification, whatever the length.
    control->text = text;
    state_->Notify(control, kEnChange);
}

void Dialog::Leave()
{
    if (IsOpen())
        state_->MoveFocus(state_->NextTabStop(state_->focus));
}

void Dialog::Click(int id)
{
    Control* control = state_->Find(id);
    if (!IsOpen() || control == nullptr)
        return;
    switch (control->kind) {
    case Kind::PushButton:
    case Kind::DefaultPushButton:
    case Kind::CheckBox:
    case Kind::RadioButton:
    case Kind::AutoCheckBox:
    case Kind::AutoRadioButton: break;
    default: return; // a click elsewhere does nothing
    }
    // The button takes the focus when pressed; on the release an auto button
    // changes its state, and then the dialog hears of the click.
    state_->MoveFocus(control);
    if (!IsOpen())
        return;
    // Plain check boxes and radio buttons keep their state here; changing it is left to the
    // procedure.
    if (control->kind == Kind::AutoCheckBox)
        control->checked = !control->checked;
    else if (control->kind == Kind::AutoRadioButton)
        state_->CheckInGroup(control);
    state_->Notify(control, kBnClicked);
}

void Dialog::PressEnter()
{
    if (!IsOpen())
        return;
    // Enter does not move the focus, so an edit box that has it gets no EN_KILLFOCUS before the
    // command. Without a default button the procedure still hears kIdOk, with no control handle.
    Control* button = state_->DefaultButton();
    if (button != nullptr)
        state_->Notify(button, kBnClicked);
    else
        state_->Send(kWmCommand, CommandParameter(kIdOk, kBnClicked), 0);
}

void Dialog::PressEscape()
{
    if (!IsOpen())
        return;
    // Sent even without a cancel control, then with a null handle; whether the dialog ends is up
    // to the procedure.
    state_->Send(kWmCommand, CommandParameter(kIdCancel, kBnClicked),
                 reinterpret_cast<intptr_t>(state_->Find(kIdCancel)));
}

void Dialog::Scroll(int id, unsigned code, int thumb)
{
    Control* control = state_->Find(id);
    if (!IsOpen() || control == nullptr || control->kind != Kind::ScrollBar)
        return;
    // The bar's stored position does not change here; SetScrollPosition changes it. Code 5 with
    // thumb 300 is packed as 0x012C0005.
    state_->Send(kWmHScroll, CommandParameter(int(code), unsigned(thumb)),
                 reinterpret_cast<intptr_t>(control));
}

DialogAgent::~DialogAgent() = default;

void DialogAgent::OnDialogOpen(Dialog& dialog)
{
    dialog.PressEnter(); // nobody there to change anything: take it as it stands
}

bool DialogAgent::OnHelp(intptr_t, const char* path, unsigned command, uintptr_t)
{
    fprintf(stderr, "help: %s (command %u)\n", path, command);
    return true;
}

DesktopMetrics DialogAgent::Metrics()
{
    return DesktopMetrics();
}

DialogAgent* InstallDialogAgent(DialogAgent* agent)
{
    DialogAgent* previous = installedDialogAgent;
    installedDialogAgent = agent != nullptr ? agent : &defaultDialogAgent;
    return previous;
}

// ---- The window system's side -------------------------------------------------

intptr_t RunDialog(const DialogSpec& spec, intptr_t owner, DialogProc procedure,
                   intptr_t parameter)
{
    if (procedure == nullptr)
        return -1;
    DialogState state;
    state.spec = spec;
    state.owner = owner;
    state.procedure = procedure;
    state.metrics = installedDialogAgent->Metrics();
    // Template positions count from the owner's client area.
    state.window = PlaceFromTemplate(spec, state.metrics, ClientRectOnScreen(owner));
    for (const ControlSpec& item : spec.controls) {
        auto control = std::make_unique<Control>();
        control->dialog = &state;
        control->id = item.id;
        control->kind = KindOf(item.className, item.style);
        control->style = item.style;
        control->text = item.text;
        state.controls.push_back(std::move(control));
    }
    // Must precede the first message, since the procedure uses these handles while handling
    // kWmInitDialog.
    OpenDialogs()[state.Handle()] = &state;
    for (const auto& control : state.controls)
        LiveControls()[reinterpret_cast<intptr_t>(control.get())] = control.get();

    Control* firstTabStop = state.NextTabStop(nullptr);
    // A non-zero answer lets the first tab stop take the focus; zero leaves the focus as it is. If
    // the procedure ends the dialog here, the agent never sees it.
    const intptr_t focusFirst =
        state.Send(kWmInitDialog, reinterpret_cast<uintptr_t>(firstTabStop), parameter);
    if (focusFirst != 0 && !state.ended)
        state.MoveFocus(firstTabStop);

    if (!state.ended) {
        Dialog dialog(&state);
        installedDialogAgent->OnDialogOpen(dialog);
        // An agent may return with the dialog still open. Cancelling through the procedure comes
        // first, so that it can choose the result; if it stays open, it is ended by force.
        if (!state.ended)
            dialog.PressEscape();
        if (!state.ended)
            EndDialog(state.Handle(), kIdCancel);
    }

    // The tables must drop these addresses before the state and its controls are destroyed, or a
    // kept handle would lead to dead memory.
    for (const auto& control : state.controls)
        LiveControls().erase(reinterpret_cast<intptr_t>(control.get()));
    OpenDialogs().erase(state.Handle());
    return state.result;
}

void EndDialog(intptr_t dialog, intptr_t result)
{
    DialogState* state = DialogOf(dialog);
    if (state == nullptr || state->ended)
        return;
    // Set before the notification below, so that a nested EndDialog returns early and the first
    // result stands. The state stays registered until RunDialog finishes, so the procedure can
    // still read its controls.
    state->ended = true;
    state->result = result;
    // The dialog is hidden at once, and the focus leaves it.
    Control* previous = state->focus;
    state->focus = nullptr;
    if (previous != nullptr && previous->kind == Kind::Edit)
        state->Notify(previous, kEnKillFocus);
}

intptr_t DialogItem(intptr_t dialog, int id)
{
    return reinterpret_cast<intptr_t>(ItemOf(dialog, id));
}

int GetItemText(intptr_t dialog, int id, char* buffer, int bufferSize)
{
    if (buffer == nullptr || bufferSize <= 0)
        return 0;
    buffer[0] = '\0';
    const Control* control = ItemOf(dialog, id);
    if (control == nullptr)
        return 0;
    // Leaves room for the terminator: "12345" into 5 bytes copies 4 characters and returns 4.
    size_t length = control->text.size();
    if (length > size_t(bufferSize - 1))
        length = size_t(bufferSize - 1);
    memcpy(buffer, control->text.data(), length);
    buffer[length] = '\0';
    return int(length);
}

void SetItemText(intptr_t dialog, int id, const char* text)
{
    Control* control = ItemOf(dialog, id);
    if (control == nullptr)
        return;
    // An edit box reports even an unchanged text, before this call returns, so a procedure that
    // sets the same box from its EN_CHANGE handler needs its own guard against endless recursion.
    control->text = text != nullptr ? text : "";
    if (control->kind == Kind::Edit)
        control->dialog->Notify(control, kEnChange);
}

ScrollState GetScrollState(intptr_t scrollBar)
{
    const Control* control = ControlOf(scrollBar);
    return control != nullptr ? control->scroll : ScrollState{};
}

void SetScrollRange(intptr_t scrollBar, int minimum, int maximum)
{
    Control* control = ControlOf(scrollBar);
    if (control == nullptr)
        return;
    control->scroll.minimum = minimum;
    control->scroll.maximum = maximum;
    // Brings the old position into the new range: 80 becomes 50 when 0..100 shrinks to 0..50.
    SetScrollPosition(scrollBar, control->scroll.position);
}

// The position stays inside the range, as a scroll bar keeps it.
void SetScrollPosition(intptr_t scrollBar, int position)
{
    Control* control = ControlOf(scrollBar);
    if (control == nullptr)
        return;
    ScrollState& scroll = control->scroll;
    // A reversed range works too: minimum 100 and maximum 0 give low 0 and high 100, so position
    // 120 ends at 100.
    const int low = scroll.minimum < scroll.maximum ? scroll.minimum : scroll.maximum;
    const int high = scroll.minimum < scroll.maximum ? scroll.maximum : scroll.minimum;
    scroll.position = position < low ? low : position > high ? high : position;
}

void CheckRadioButtons(intptr_t dialog, int firstId, int lastId, int checkedId)
{
    DialogState* state = DialogOf(dialog);
    if (state == nullptr)
        return;
    // Goes by id alone, not by WS_GROUP or kind. A checkedId outside the range clears the whole
    // range, and no notification is sent.
    for (const auto& control : state->controls)
        if (control->id >= firstId && control->id <= lastId)
            control->checked = control->id == checkedId;
}

void SetButtonChecked(intptr_t dialog, int id, bool checked)
{
    Control* control = ItemOf(dialog, id);
    if (control != nullptr)
        control->checked = checked;
}

bool IsButtonChecked(intptr_t dialog, int id)
{
    const Control* control = ItemOf(dialog, id);
    return control != nullptr && control->checked;
}

int SystemMetric(int index)
{
    const DesktopMetrics metrics = installedDialogAgent->Metrics();
    switch (index) {
    case kSmCxScreen: return metrics.screenWidth;
    case kSmCyScreen: return metrics.screenHeight;
    case kSmCxSize: return metrics.captionButtonWidth;
    default: return 0;
    }
}

intptr_t ParentWindow(intptr_t window)
{
    if (DialogState* state = DialogOf(window))
        return state->owner;
    if (Control* control = ControlOf(window))
        return control->dialog->Handle();
    return 0;
}

intptr_t DesktopWindow()
{
    // Only the address counts: it is never null and never that of a dialog or control.
    return reinterpret_cast<intptr_t>(&desktopWindowObject);
}

uint32_t WindowStyle(intptr_t window)
{
    if (DialogState* state = DialogOf(window))
        return state->spec.style;
    if (Control* control = ControlOf(window))
        return control->style;
    return 0;
}

// A window the desktop does not hold is the host's window.
Rect ClientRectOnScreen(intptr_t window)
{
    const DesktopMetrics metrics = installedDialogAgent->Metrics();
    if (window == 0 || window == DesktopWindow())
        return Rect{0, 0, metrics.screenWidth, metrics.screenHeight};
    if (DialogState* state = DialogOf(window))
        return state->Client();
    return metrics.hostClient;
}

Rect WindowRectOnScreen(intptr_t window)
{
    if (DialogState* state = DialogOf(window))
        return state->window;
    return ClientRectOnScreen(window);
}

void MoveWindow(intptr_t window, int x, int y)
{
    DialogState* state = DialogOf(window);
    if (state == nullptr)
        return;
    // The size is kept and the screen's edges are not considered: a window 200 wide moved to x =
    // -50 spans -50 to 150.
    const int width = state->window.right - state->window.left;
    const int height = state->window.bottom - state->window.top;
    state->window = Rect{x, y, x + width, y + height};
}

bool ShowHelp(intptr_t owner, const char* path, unsigned command, uintptr_t data)
{
    return installedDialogAgent->OnHelp(owner, path, command, data);
}

} // namespace desktop
